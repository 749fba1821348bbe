// The page decides nothing: it calls the engine and shows what comes back.
// This entry only starts the page; its parts live in moduli/, one module per
// concern, sharing their state through moduli/stato.js.

import { avvio, collegaEventi } from './moduli/avvio.js';

collegaEventi();
avvio();
