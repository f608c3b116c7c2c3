// The part of a window manager that the tests need to tell a minimized window
// from a hidden one (ICCCM 4.1.3 and 4.1.4), on a display that has no window
// manager: it maps the windows that ask for it, minimizes those that ask to be
// (a WM_CHANGE_STATE message, or IconicState as the initial state of a map),
// and restores a minimized window that asks to be mapped. WM_STATE is set on
// each. One line on standard output for each change of a window's state, and "ready" first:
//   mapped 0x...      iconified 0x...      withdrawn 0x...
// Usage: minimizing_window_manager
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

struct Atoms {
  Atom wm_state;
  Atom wm_change_state;
};

void set_wm_state(Display* display, const Atoms& atoms, Window window, long state) {
  const long value[2] = {state, None};
  XChangeProperty(display, window, atoms.wm_state, atoms.wm_state, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value), 2);
}

// Each window's last state told, so that a request repeated before it was
// answered is told once.
std::map<Window, std::string> told;

void report(const char* change, Window window) {
  if (told[window] == change) return;
  told[window] = change;
  std::printf("%s 0x%lx\n", change, window);
  std::fflush(stdout);
}

bool starts_iconic(Display* display, Window window) {
  XWMHints* hints = XGetWMHints(display, window);
  const bool iconic = hints && (hints->flags & StateHint) && hints->initial_state == IconicState;
  if (hints) XFree(hints);
  return iconic;
}

// A window can go between its request and the answer; that is no reason to end.
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_error);
  const Window root = DefaultRootWindow(display);
  const Atoms atoms{XInternAtom(display, "WM_STATE", False),
                    XInternAtom(display, "WM_CHANGE_STATE", False)};
  XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  std::set<Window> iconic;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case MapRequest: {
        const Window window = event.xmaprequest.window;
        // A window mapped from the withdrawn state may ask to start minimized;
        // a minimized one that asks to be mapped is restored.
        if (!iconic.count(window) && starts_iconic(display, window)) {
          iconic.insert(window);
          set_wm_state(display, atoms, window, IconicState);
          report("iconified", window);
          break;
        }
        iconic.erase(window);
        set_wm_state(display, atoms, window, NormalState);
        XMapWindow(display, window);
        report("mapped", window);
        break;
      }
      case ConfigureRequest: {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        XWindowChanges changes{
            request.x,     request.y,     request.width, request.height, request.border_width,
            request.above, request.detail};
        XConfigureWindow(display, request.window, request.value_mask, &changes);
        break;
      }
      case ClientMessage:
        if (event.xclient.message_type == atoms.wm_change_state &&
            event.xclient.data.l[0] == IconicState && !iconic.count(event.xclient.window)) {
          iconic.insert(event.xclient.window);
          XUnmapWindow(display, event.xclient.window);
          set_wm_state(display, atoms, event.xclient.window, IconicState);
          report("iconified", event.xclient.window);
        }
        break;
      case UnmapNotify:
        // The client's own withdrawal comes as a synthetic UnmapNotify to the root.
        if (event.xunmap.send_event) {
          iconic.erase(event.xunmap.window);
          XDeleteProperty(display, event.xunmap.window, atoms.wm_state);
          report("withdrawn", event.xunmap.window);
        }
        break;
      default:
        break;
    }
    XFlush(display);
  }
}
