"""The page's side of the HTTP fetch service, as the tests drive it through
the bridge: one whole exchange (fetch, send, read the body) in the page."""
import base64
import hashlib

# Runs fetch, fetch_send and fetch_read_body in the page; hands back
# {"ok": {"head", "length", "sha256", "isBytes", "text"}} or {"err": text}.
EXCHANGE = """
const [config, done] = arguments;
(async () => {
  const ipc = window.__quenby_ipc__;
  const rid = await ipc.invoke("plugin:http|fetch", { clientConfig: config });
  const head = await ipc.invoke("plugin:http|fetch_send", { rid });
  const body = await ipc.invoke("plugin:http|fetch_read_body", { rid: head.rid });
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", body));
  return {
    head,
    length: body.length,
    sha256: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join(""),
    isBytes: body instanceof Uint8Array,
    text: body.length <= 4096 ? new TextDecoder().decode(body) : null,
  };
})().then((ok) => done({ ok }), (error) => done({ err: String(error) }));
"""


def client_config(url, method="GET", headers=(), body=None):
    """The `clientConfig` of `fetch`, with the body (bytes) as Base64."""
    return {"method": method, "url": url, "headers": [list(h) for h in headers],
            "data": None if body is None else base64.b64encode(body).decode()}


def exchange(app, url, method="GET", headers=(), body=None):
    return app.session.execute_async(EXCHANGE, client_config(url, method, headers, body))


def fetch_only(app, url, method="GET"):
    """Only `fetch`: its answer is the request's rid, or the refusal."""
    return app.invoke("plugin:http|fetch", {"clientConfig": client_config(url, method)})


def sha256(data):
    return hashlib.sha256(data).hexdigest()


# Sends fetch and fetch_send for every URL in turn and reads no body; hands
# back {"ok": [head or {"err": text}, ...]} once every head is in.
HOLD_HEADS = """
const [urls, done] = arguments;
(async () => {
  const ipc = window.__quenby_ipc__;
  const heads = [];
  for (const url of urls) {
    const rid = await ipc.invoke("plugin:http|fetch",
                                 { clientConfig: { method: "GET", url, headers: [] } });
    heads.push(ipc.invoke("plugin:http|fetch_send", { rid }).catch((e) => ({ err: String(e) })));
  }
  return Promise.all(heads);
})().then((ok) => done({ ok }), (error) => done({ err: String(error) }));
"""

# Reads the bodies of the given body rids; hands back {"ok": [length or {"err": text}, ...]}.
READ_BODIES = """
const [rids, done] = arguments;
Promise.all(rids.map((rid) =>
  window.__quenby_ipc__.invoke("plugin:http|fetch_read_body", { rid })
    .then((body) => body.length, (e) => ({ err: String(e) }))))
  .then((ok) => done({ ok }), (error) => done({ err: String(error) }));
"""


def status_value(pid, key):
    """A value of /proc/PID/status in kB, such as VmHWM (the peak resident memory)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)
