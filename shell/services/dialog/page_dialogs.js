// The page's alert() and confirm() as the desktop's dialogs. alert() returns
// at once without waiting for the dialog; confirm() returns a promise of the
// operator's answer instead of a boolean.
// Placed into the page by Service::page_script, which gives it the page's bridge as `ipc`.
window.alert = (message) => {
  ipc.invoke("plugin:dialog|message", { message: String(message) });
};
window.confirm = (message) =>
  ipc.invoke("plugin:dialog|confirm", { message: String(message) });
