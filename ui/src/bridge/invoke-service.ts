import type { z } from "zod";

import { channel, invoke, type BridgeChannel } from "@/bridge/invoke";

/** A service answered with a value of another shape than its command promises. */
export class UnexpectedAnswerError extends Error {
  constructor(what: string, issues: z.core.$ZodIssue[]) {
    const details = issues
      .map((issue) => {
        const at = issue.path.length > 0 ? ` at ${issue.path.map(String).join(".")}` : "";
        return `${issue.message}${at}`;
      })
      .join("; ");
    super(`Unexpected answer from ${what}: ${details}`);
    this.name = "UnexpectedAnswerError";
  }
}

/** `value` as `schema` reads it; `what` names the sender in the error. */
export function narrow<T>(what: string, value: unknown, schema: z.ZodType<T>): T {
  const parsed = schema.safeParse(value);
  if (!parsed.success) throw new UnexpectedAnswerError(what, parsed.error.issues);
  return parsed.data;
}

/**
 * Calls one command of a shell service ("plugin:<service>|<command>") and
 * narrows its answer. Fails with the service's error text when the call
 * fails, or with an UnexpectedAnswerError when the answer has another shape.
 */
export async function invokeService<T>(
  service: string,
  command: string,
  args: Record<string, unknown>,
  schema: z.ZodType<T>,
): Promise<T> {
  const answer = await invoke(`plugin:${service}|${command}`, args);
  return narrow(`${service}|${command}`, answer, schema);
}

/**
 * A channel whose messages are narrowed before `onMessage` sees them. A
 * message of another shape is reported on the console and dropped, so one
 * odd message does not end the stream.
 */
export function openChannel<T>(
  schema: z.ZodType<T>,
  onMessage: (message: T) => void,
): BridgeChannel {
  return channel((message) => {
    let narrowed: T;
    try {
      narrowed = narrow("a channel", message, schema);
    } catch (error) {
      console.error(error);
      return;
    }
    onMessage(narrowed);
  });
}
