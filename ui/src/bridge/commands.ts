// The program's own commands, called only through these wrappers.
import { invoke } from "./invoke";

export function invokeReadFile(path: string): Promise<string> {
  return invoke<string>("read_file", { path });
}

export async function invokeWriteFile(path: string, content: string): Promise<void> {
  await invoke<null>("write_file", { path, content });
}

export async function installPlugin(): Promise<void> {
  await invoke<null>("install_plugin", {});
}
