// Layer: input.
// The search fields and the clicks on the tag-filter strips: each changes
// what the panes show, then draws them again.

import { $, memoria } from './ponte.js';
import { stato } from './stato.js';
import { pareggiaFiltri, striscia } from './filtri.js';
import { disegna } from './disegno.js';

export function cliccaFiltro(quale, ev) {
  const t = ev.target;
  if (t.closest('[data-fapri]')) {
    stato.filtriChiusi = !stato.filtriChiusi;
    memoria.scrivi('filtriChiusi', stato.filtriChiusi ? '1' : '0');
    disegna();
  } else if (t.closest('[data-fvia]')) {
    stato.FILTRI[quale].clear();
    disegna();
  } else {
    const chip = t.closest('[data-ftag]');
    if (!chip) return;
    const id = chip.dataset.ftag;
    if (stato.FILTRI[quale].has(id)) stato.FILTRI[quale].delete(id);
    else stato.FILTRI[quale].add(id);
    disegna();
    const di = striscia(quale).querySelector(`[data-ftag="${CSS.escape(id)}"]`);
    if (di && ev.detail === 0) di.focus();
  }
}

export function collegaFiltri() {
  for (const quale of ['qvr', 'loc']) {
    const el = striscia(quale);
    el.addEventListener('click', (ev) => cliccaFiltro(quale, ev));
    el.addEventListener('keydown', (ev) => {
      if ((ev.key === 'Enter' || ev.key === ' ') && ev.target instanceof Element && ev.target.matches('[data-ftag]')) {
        ev.preventDefault();
        cliccaFiltro(quale, ev);
      }
    });
  }
  $('cerca').addEventListener('input', disegna);
  $('cercaLoc').addEventListener('input', disegna);
  window.addEventListener('resize', pareggiaFiltri);
}
