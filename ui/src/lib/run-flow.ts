/**
 * Starts a flow from an event handler or a timer without waiting for it. A
 * flow that fails has already logged what it got to; its error goes to the
 * developer console only.
 */
export function runFlow(flow: () => Promise<unknown>): void {
  flow().catch((error: unknown) => console.error(error));
}
