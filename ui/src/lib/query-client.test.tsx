import { QueryClientProvider, useQuery } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { queryClient } from "@/lib/query-client";

// These pin the cache rules the Backups list depends on; they break when
// someone gives the client options or a library upgrade changes a default.

function BackupCount({ fetchBackups }: { fetchBackups: () => Promise<string[]> }) {
  const { data, status } = useQuery({ queryKey: ["backups"], queryFn: fetchBackups });
  return <p>{status === "success" ? `${data.length} backups` : status}</p>;
}

function renderBackups(fetchBackups: () => Promise<string[]>) {
  return render(
    <QueryClientProvider client={queryClient}>
      <BackupCount fetchBackups={fetchBackups} />
    </QueryClientProvider>,
  );
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  queryClient.clear();
  vi.useRealTimers();
});

describe("queryClient", () => {
  it.each([
    { failures: 3, shown: "1 backups" },
    { failures: 4, shown: "error" },
  ])(
    "after $failures failed fetches waiting 1, 2 and 4 s shows $shown",
    async ({ failures, shown }) => {
      let calls = 0;
      const fetchBackups = vi.fn(async () => {
        calls += 1;
        if (calls <= failures) throw new Error("Failed to read backups");
        return ["show-2025-03-14-09-05-42.cogs"];
      });
      renderBackups(fetchBackups);

      for (const wait of [1000, 2000, 4000]) {
        const before = fetchBackups.mock.calls.length;
        await advance(wait - 10);
        expect(fetchBackups).toHaveBeenCalledTimes(before);
        await advance(10);
        expect(fetchBackups).toHaveBeenCalledTimes(before + 1);
      }
      await advance(30000);
      expect(fetchBackups).toHaveBeenCalledTimes(4);
      expect(screen.getByText(shown)).toBeInTheDocument();
    },
  );

  it.each([
    {
      name: "the page becomes visible",
      signal: () => window.dispatchEvent(new Event("visibilitychange")),
    },
    {
      name: "the page comes back online",
      signal: () => {
        window.dispatchEvent(new Event("offline"));
        window.dispatchEvent(new Event("online"));
      },
    },
  ])("fetches the list in use again when $name", async ({ signal }) => {
    const fetchBackups = vi.fn(async () => ["a.cogs"]);
    renderBackups(fetchBackups);
    await advance(0);
    expect(screen.getByText("1 backups")).toBeInTheDocument();

    act(signal);
    await advance(0);
    expect(fetchBackups).toHaveBeenCalledTimes(2);
  });

  it("drops a list that no component used for five minutes", async () => {
    const view = renderBackups(async () => ["a.cogs"]);
    await advance(0);
    view.unmount();
    await advance(299_000);
    expect(queryClient.getQueryData(["backups"])).toEqual(["a.cogs"]);
    await advance(1_000);
    expect(queryClient.getQueryData(["backups"])).toBeUndefined();
  });
});
