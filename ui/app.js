// Layer: root.
// The page decides nothing: it calls the engine and shows what comes back.
// This entry only starts the page; its parts live in moduli/, one module per
// concern, sharing their state through moduli/stato.js, in one-way layers
// (each module names its own at its top): base, drawing, sheets, flows,
// input, and moduli/avvio.js, which wires them together.

import { avvio, collegaEventi } from './moduli/avvio.js';

collegaEventi();
avvio();
