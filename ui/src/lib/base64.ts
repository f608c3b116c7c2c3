// Base64 (RFC 4648, with padding) of raw bytes. Written into a byte buffer and
// decoded once: the usual String.fromCharCode-and-btoa route costs a show
// file's sync more than the network does.
const alphabet = new TextEncoder().encode(
  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
);
const padding = 0x3d; // "="

export function toBase64(bytes: Uint8Array): string {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const symbol = (sextet: number): number => alphabet[sextet & 63]!;
  let o = 0;
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const triple = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out[o++] = symbol(triple >> 18);
    out[o++] = symbol(triple >> 12);
    out[o++] = symbol(triple >> 6);
    out[o++] = symbol(triple);
  }
  const rest = bytes.length - i;
  if (rest > 0) {
    const pair = (bytes[i]! << 16) | (rest === 2 ? bytes[i + 1]! << 8 : 0);
    out[o++] = symbol(pair >> 18);
    out[o++] = symbol(pair >> 12);
    out[o++] = rest === 2 ? symbol(pair >> 6) : padding;
    out[o++] = padding;
  }
  return new TextDecoder().decode(out);
}
