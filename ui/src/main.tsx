import "@/styles/index.css";

import { createRoot } from "react-dom/client";

import { App } from "@/app/app";

const rootElement = document.getElementById("root");
if (!rootElement) {
  throw new Error('The page has no element with the id "root" to show its screen in');
}
createRoot(rootElement).render(<App />);
