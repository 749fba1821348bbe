// Layer: input.
// The search fields and the clicks on the tag-filter strips: each changes
// what the panes show, then draws them again (a search or a chip only its
// own pane's strip, list and counter).

import { $, memoria } from './ponte.js';
import { stato } from './stato.js';
import { pareggiaFiltri, striscia } from './filtri.js';
import { disegna, disegnaFiltrato } from './disegno.js';

function cliccaFiltro(quale, ev) {
  const t = ev.target;
  if (t.closest('[data-fapri]')) {
    stato.filtriChiusi = !stato.filtriChiusi;
    memoria.scrivi('filtriChiusi', stato.filtriChiusi ? '1' : '0');
    disegna();
  } else if (t.closest('[data-fvia]')) {
    stato.FILTRI[quale].clear();
    disegnaFiltrato(quale);
  } else {
    const chip = t.closest('[data-ftag]');
    if (!chip) return;
    const id = chip.dataset.ftag;
    if (stato.FILTRI[quale].has(id)) stato.FILTRI[quale].delete(id);
    else stato.FILTRI[quale].add(id);
    disegnaFiltrato(quale);
    const di = striscia(quale).querySelector(`[data-ftag="${CSS.escape(id)}"]`);
    if (di && ev.detail === 0) di.focus();
  }
}

// Where a strip's chips scroll within one line (a short window), the wheel
// moves them a whole line at a time: the browser's step is about three
// lines, and would stop in the middle of one.
// Small steps (a touchpad) are summed until they make one.
const PASSO_ROTELLA = 30;
const resti = new WeakMap();

function rotellaFiltri(ev) {
  const box = ev.currentTarget.querySelector('.f-tag');
  if (!box || box.scrollHeight <= box.clientHeight + 1 || ev.deltaY === 0) return;
  ev.preventDefault();
  const verso = Math.sign(ev.deltaY);
  let resto = resti.get(box) ?? 0;
  if (Math.sign(resto) !== verso) resto = 0;
  resto += ev.deltaMode === 0 ? ev.deltaY : verso * PASSO_ROTELLA;
  resti.set(box, Math.abs(resto) < PASSO_ROTELLA ? resto : 0);
  if (Math.abs(resto) < PASSO_ROTELLA) return;
  const righe = [...new Set([...box.children].map((c) => c.offsetTop))].sort((a, b) => a - b);
  const ora = box.scrollTop;
  const meta = verso > 0 ? righe.find((y) => y > ora + 1) : righe.filter((y) => y < ora - 1).pop();
  if (meta !== undefined) box.scrollTop = meta;
}

// Escape empties a search field by the browser's own rule, without the
// input event the list listens to: the filter has to go with the text.
const PANNELLO = { cerca: 'qvr', cercaLoc: 'loc' };

function escInRicerca(ev) {
  const campo = ev.currentTarget;
  if (ev.key !== 'Escape' || !campo.value) return;
  campo.value = '';
  disegnaFiltrato(PANNELLO[campo.id]);
}

export function collegaFiltri() {
  for (const quale of ['qvr', 'loc']) {
    const el = striscia(quale);
    el.addEventListener('click', (ev) => cliccaFiltro(quale, ev));
    el.addEventListener('wheel', rotellaFiltri);
    el.addEventListener('keydown', (ev) => {
      if ((ev.key === 'Enter' || ev.key === ' ') && ev.target instanceof Element && ev.target.matches('[data-ftag]')) {
        ev.preventDefault();
        cliccaFiltro(quale, ev);
      }
    });
  }
  for (const [campo, quale] of Object.entries(PANNELLO)) {
    $(campo).addEventListener('input', () => disegnaFiltrato(quale));
    $(campo).addEventListener('keydown', escInRicerca);
  }
  window.addEventListener('resize', pareggiaFiltri);
}
