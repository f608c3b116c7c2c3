// The program's own commands, called only through these wrappers.
import { z } from "zod";

import { invoke } from "@/bridge/invoke";
import { narrow } from "@/bridge/invoke-service";

export async function invokeReadFile(path: string): Promise<string> {
  return narrow("read_file", await invoke("read_file", { path }), z.string());
}

export async function invokeWriteFile(path: string, content: string): Promise<void> {
  await invoke("write_file", { path, content });
}

export async function installPlugin(): Promise<void> {
  await invoke("install_plugin", {});
}
