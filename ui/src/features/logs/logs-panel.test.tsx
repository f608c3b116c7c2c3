import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { addLog, emptyLog, logAtom, logStore } from "@/features/logs/log-atom";
import { LogsPanel } from "@/features/logs/logs-panel";
import { useLogs } from "@/features/logs/use-logs";

// Counts the rows rendered: each formats its entry's time once.
const rendered = vi.hoisted(() => ({ rows: 0 }));
vi.mock("date-fns", async (importOriginal) => {
  const dateFns = await importOriginal<typeof import("date-fns")>();
  return {
    ...dateFns,
    format: (...args: Parameters<typeof dateFns.format>) => {
      rendered.rows++;
      return dateFns.format(...args);
    },
  };
});

// A writer that, like the page's flows, calls addLog several times from one
// handler with the list it saw at its last render.
function Writer({ messages }: { messages: string[] }) {
  const { addLog, logs } = useLogs();
  return (
    <button data-count={logs.length} onClick={() => messages.forEach(addLog)}>
      Write
    </button>
  );
}

function renderPanelWith(messages: string[]) {
  render(
    <>
      <Writer messages={messages} />
      <LogsPanel />
    </>,
  );
  return {
    write: () => userEvent.click(screen.getByRole("button", { name: "Write" })),
    clear: () => userEvent.click(screen.getByRole("button", { name: "Clear" })),
    messages: () =>
      screen
        .getByText("Logs", { selector: "h2" })
        .closest("section")!
        .querySelectorAll("time + span"),
  };
}

function texts(nodes: NodeListOf<Element>) {
  return Array.from(nodes, (node) => node.textContent);
}

beforeEach(() => {
  logStore.set(logAtom, emptyLog());
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

describe("LogsPanel", () => {
  it("starts with the heading, the Clear button and 'Logs empty'", () => {
    render(<LogsPanel />);
    expect(screen.getByRole("heading", { level: 2, name: "Logs" })).toBeInTheDocument();
    const clear = screen.getByRole("button", { name: "Clear" });
    expect(clear).toHaveAttribute("data-slot", "button");
    expect(clear.querySelector("svg")).not.toBeNull();
    expect(screen.getByText("Logs empty")).toBeInTheDocument();
  });

  it("keeps every entry of several adds in one turn, in call order", async () => {
    const panel = renderPanelWith(["first", "second", "third"]);
    await panel.write();
    expect(texts(panel.messages())).toEqual(["first", "second", "third"]);
    expect(screen.queryByText("Logs empty")).toBeNull();

    await panel.write();
    expect(texts(panel.messages())).toEqual([
      "first",
      "second",
      "third",
      "first",
      "second",
      "third",
    ]);
  });

  it("empties at once on Clear and then shows the next entry alone", async () => {
    const panel = renderPanelWith(["before"]);
    await panel.write();
    await panel.clear();
    expect(panel.messages()).toHaveLength(0);
    expect(screen.getByText("Logs empty")).toBeInTheDocument();

    act(() => addLog("after"));
    expect(texts(panel.messages())).toEqual(["after"]);
  });

  it.each([
    { clock: "00:07", shown: "12:07 AM" },
    { clock: "09:05", shown: "9:05 AM" },
    { clock: "12:00", shown: "12:00 PM" },
    { clock: "12:30", shown: "12:30 PM" },
    { clock: "13:00", shown: "1:00 PM" },
    { clock: "23:59", shown: "11:59 PM" },
  ])("an entry added at $clock local time shows $shown", async ({ clock, shown }) => {
    const [hour, minute] = clock.split(":").map(Number);
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 14, hour, minute, 42));
    const panel = renderPanelWith(["tick"]);
    await panel.write();
    const row = panel.messages()[0].parentElement!;
    expect(within(row).getByText(shown, { selector: "time" })).toBeInTheDocument();
  });

  it("lays each entry out in a 100px time column beside the message", async () => {
    const panel = renderPanelWith(["a message long enough to wrap inside its own column"]);
    await panel.write();
    const row = panel.messages()[0].parentElement!;
    expect(row).toHaveClass("grid", "grid-cols-[100px_minmax(100px,1fr)]");
  });
});

const numbered = (count: number, name: string) =>
  Array.from({ length: count }, (_, n) => `${name} ${n}`);

describe("LogsPanel under a long log", () => {
  const add = (messages: string[]) => act(() => messages.forEach(addLog));

  it("makes only the row of the entry added, however long the log", () => {
    const panel = renderPanelWith([]);
    add(numbered(250, "check"));
    rendered.rows = 0;
    add(["one more"]);
    expect(rendered.rows).toBe(1);
    expect(panel.messages()).toHaveLength(251);
    expect(panel.messages()[250].textContent).toBe("one more");
  });

  it("shows the new entries, not the cleared ones, once the log fills up again", async () => {
    const panel = renderPanelWith([]);
    add(numbered(150, "before"));
    await panel.clear();
    add(numbered(150, "after"));
    expect(texts(panel.messages())).toEqual(numbered(150, "after"));

    // Cleared and written again before the panel renders.
    act(() => {
      logStore.set(logAtom, emptyLog());
      numbered(3, "again").forEach(addLog);
    });
    expect(texts(panel.messages())).toEqual(numbered(3, "again"));
  });
});

describe("LogsPanel: blocks far from the window's view", () => {
  // The browser's reports, given by the test: which blocks it tells to be
  // near the view, and how tall a block is as it leaves it.
  const observed: { element: Element; report: (near: boolean, height: number) => void }[] = [];
  class ReportedIntersections {
    constructor(private readonly callback: IntersectionObserverCallback) {}
    observe(element: Element) {
      observed.push({
        element,
        report: (near, height) =>
          act(() =>
            this.callback(
              [
                {
                  isIntersecting: near,
                  boundingClientRect: { height } as DOMRectReadOnly,
                } as IntersectionObserverEntry,
              ],
              this as unknown as IntersectionObserver,
            ),
          ),
      });
    }
    disconnect() {}
  }

  beforeEach(() => {
    observed.length = 0;
    vi.stubGlobal("IntersectionObserver", ReportedIntersections);
  });
  afterEach(() => vi.unstubAllGlobals());

  const laidOut = (block: Element) => !block.firstElementChild!.classList.contains("hidden");

  // Each block's lines: rows near the view, plain messages far from it.
  const lines = (block: Element) =>
    Array.from(block.querySelector("[data-slot=log-lines]")!.childNodes, (line) =>
      line instanceof Text ? { far: line.data } : { row: line.lastChild!.textContent },
    );

  it("keeps every message in the document, as rows only near the view", () => {
    const panel = renderPanelWith([]);
    act(() => Array.from({ length: 250 }, (_, n) => addLog(`check ${n}`)));
    const blocks = observed.map(({ element }) => element);
    expect(blocks).toHaveLength(3);
    // Nothing is near until the browser says so (a hidden page says nothing).
    expect(blocks.map(laidOut)).toEqual([false, false, false]);
    expect(panel.messages()).toHaveLength(0);
    expect(blocks.flatMap(lines)).toEqual(numbered(250, "check").map((far) => ({ far })));
    expect(blocks.map((block) => (block as HTMLElement).style.height)).toEqual([
      "2800px",
      "2800px",
      "1400px",
    ]);

    rendered.rows = 0;
    observed[1].report(true, 0);
    expect(blocks.map(laidOut)).toEqual([false, true, false]);
    expect((blocks[1] as HTMLElement).style.height).toBe("");
    expect(rendered.rows).toBe(100);
    expect(lines(blocks[1])).toEqual(
      numbered(250, "check")
        .slice(100, 200)
        .map((row) => ({ row })),
    );
    expect(panel.messages()[0]!.previousElementSibling!.tagName).toBe("TIME");

    // Entries added while far are added to the far block as messages.
    act(() => addLog("one more"));
    expect(lines(blocks[2]).at(-1)).toEqual({ far: "one more" });

    // Leaving the view, a block keeps the height that its rows took.
    observed[1].report(false, 3416);
    expect(blocks.map(laidOut)).toEqual([false, false, false]);
    expect((blocks[1] as HTMLElement).style.height).toBe("3416px");
    expect(lines(blocks[1])).toEqual(
      numbered(250, "check")
        .slice(100, 200)
        .map((far) => ({ far })),
    );
  });

  it("makes a far block's rows again, from the new entries, after a Clear", async () => {
    const panel = renderPanelWith([]);
    act(() => numbered(150, "before").forEach(addLog));
    await panel.clear();
    act(() => numbered(3, "after").forEach(addLog));
    const block = observed.at(-1)!;
    block.report(true, 0);
    expect(texts(panel.messages())).toEqual(numbered(3, "after"));
  });
});

describe("useLogs", () => {
  it("writes the console line before appending", async () => {
    const consoleLog = vi.mocked(console.log);
    const panel = renderPanelWith(["Checking with Quenby..."]);
    await panel.write();
    expect(consoleLog).toHaveBeenCalledWith("Adding log", "Checking with Quenby...");
  });

  it("shares one log between separate parts of the page", async () => {
    render(
      <>
        <Writer messages={["shared"]} />
        <LogsPanel />
        <LogsPanel />
      </>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Write" }));
    expect(screen.getAllByText("shared")).toHaveLength(2);
    expect(screen.getByRole("button", { name: "Write" })).toHaveAttribute("data-count", "1");
  });
});
