// The page's Notification as the desktop's notifications.
// Placed into the page by Service::page_script, which gives it the page's bridge as `ipc`.
// "default" until the service answers; a request's "prompt" verdicts leave it undecided.
let permission = "default";
const asPermission = (verdict) =>
  verdict === "granted" || verdict === "denied" ? verdict : "default";
ipc.invoke("plugin:notification|is_permission_granted", {}).then((granted) => {
  if (granted === true) permission = "granted";
  else if (granted === false) permission = "denied";
}, () => {});

class Notification {
  #title;
  #body;
  constructor(title, options) {
    if (arguments.length === 0) {
      throw new TypeError("Notification needs a title");
    }
    const given = options === undefined || options === null ? {} : { ...options };
    this.#title = String(title);
    this.#body = given.body === undefined ? "" : String(given.body);
    // Sent and forgotten: the page learns nothing of whether it was shown.
    ipc.invoke("plugin:notification|notify", { options: { ...given, title: this.#title } })
      .catch(() => {});
  }
  get title() { return this.#title; }
  get body() { return this.#body; }
  close() {}
  static get permission() { return permission; }
  static async requestPermission() {
    const verdict = await ipc.invoke("plugin:notification|request_permission", {});
    permission = asPermission(verdict);
    return verdict;
  }
}
Object.defineProperty(window, "Notification", {
  value: Notification, writable: true, configurable: true, enumerable: false,
});
