// The process service: the program's own restart.
import { z } from "zod";

import { invokeService } from "@/bridge/invoke-service";

/**
 * Ends the program in order and starts it again. The service never answers:
 * the page ends with the program.
 */
export async function restart(): Promise<void> {
  await invokeService("process", "restart", {}, z.null());
}
