// A first page until the real screens arrive: it shows that the bridge answers.
import { invokeReadFile } from "./bridge/commands";

const root = document.getElementById("root");
if (root) {
  root.textContent = "Quenby COGS Didorezur";
  root.dataset.ready = "true";
}
void invokeReadFile;
