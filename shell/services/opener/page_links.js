// Hands the page's links to other sites that would open a new window (target
// _blank, Ctrl or Shift held) to the desktop's browser.
// Placed into the page by Service::page_script, which gives it the page's bridge as `ipc`.
const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
// Bubbling to the window, so the page's own handlers may cancel the click first.
window.addEventListener("click", (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const anchor = event.target instanceof Element ? event.target.closest("a") : null;
  if (!anchor || typeof anchor.href !== "string" || anchor.href === "") return;
  if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
  let url;
  try {
    url = new URL(anchor.href, window.location.href);
  } catch {
    return;
  }
  if (url.origin === window.location.origin || !schemes.has(url.protocol)) return;
  event.preventDefault();
  ipc.invoke("plugin:opener|open_url", { url: url.href });
});
