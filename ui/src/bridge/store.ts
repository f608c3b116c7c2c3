// The shell's key-value store: one JSON object per file, kept in memory for
// the whole run and written on save (and once more when the program ends).
import { z } from "zod";

import { invokeService } from "@/bridge/invoke-service";

const getAnswerSchema = z.union([
  z.tuple([z.unknown(), z.literal(true)]),
  z.tuple([z.null(), z.literal(false)]),
]);

export type StoreOptions = { autoSave?: boolean };

/** A loaded store; every load of one file in one run gives the same store. */
export class Store {
  private constructor(readonly rid: number) {}

  /** A bare file name is taken from the application data directory. */
  static async load(path: string, options: StoreOptions = {}): Promise<Store> {
    const rid = await invokeService("store", "load", { path, options }, z.number());
    return new Store(rid);
  }

  /**
   * The value under `key`, narrowed by `schema`, or undefined when the key is
   * absent. A value of another shape fails with a text naming the key.
   */
  async get<T>(key: string, schema: z.ZodType<T>): Promise<T | undefined> {
    const [value, present] = await invokeService(
      "store",
      "get",
      { rid: this.rid, key },
      getAnswerSchema,
    );
    if (!present) return undefined;
    const parsed = schema.safeParse(value);
    if (!parsed.success) {
      throw new Error(`The stored value of "${key}" has an unexpected shape`);
    }
    return parsed.data;
  }

  /** Holds the value in memory; it reaches the file with the next save. */
  async set(key: string, value: unknown): Promise<void> {
    await invokeService("store", "set", { rid: this.rid, key, value }, z.null());
  }

  async save(): Promise<void> {
    await invokeService("store", "save", { rid: this.rid }, z.null());
  }
}
