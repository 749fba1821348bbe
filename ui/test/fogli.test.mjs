// Sheets and the keyboard: a flow whose answer arrives after the user has
// opened another sheet leaves that sheet alone and shows its result once no
// sheet is open; an open sheet keeps the keyboard; the working overlay says
// what it refused; the tag menu keeps the highlight the keys gave it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, rigaDi, TASSONOMIA, calma, shell } from './carica.mjs';

const LIMITI = {
  versione: '1.0.0', posizioni: 500, massimo: '499', secondi_lettura: 20.5, tetto_selezione: 499,
  firmware_minimo: '1.2.0', gestore_file: 'file manager', menu_prende_i_tasti: false,
};
const NON_ADESSO = 'That did not start: the work on screen has to finish first.';

async function settle(n = 10) {
  for (let i = 0; i < n; i++) await calma();
}

// An answer the test gives when it chooses: `attesa.promessa` is what the
// command answers, `attesa.dai(v)` settles it (an Error rejects).
function inAttesa() {
  const a = {};
  a.promessa = new Promise((ok, no) => {
    a.dai = (v) => (v instanceof Error ? no(v.message) : ok(v));
  });
  return a;
}

// A started page with five rows, its sheets and overlay closed as the
// document starts them, and timers the test runs (`p.timer()`).
async function pagina(risposte = {}) {
  const s = shell({
    limiti: LIMITI, tassonomia: TASSONOMIA, cartella_stato: { scelta: null, proposta: '/p' },
    bilancio: { da_scrivere: 0, undo: null, rifai: null }, aggiorna_undo: null, liste_da_scrivere: [],
    ...risposte,
  });
  const p = await carica({ shell: s });
  await settle();
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  const timer = [];
  p.ctx.setTimeout = (f) => { timer.push(f); return timer.length; };
  Object.assign(p.ctx, { LIMITI, TAG: TASSONOMIA, scollegato: false, fwVersione: '1.2.0', FW_MINIMO: '1.2.0' });
  p.ctx.righeQvr = [1, 2, 3, 4, 5].map((slot) => rigaDi({ slot }));
  s.chiamate.length = 0;
  return {
    ...p,
    s,
    chiamate: (cmd) => s.chiamate.filter((c) => c[0] === cmd),
    // Runs the timers set so far, and those they set.
    async timer() {
      while (timer.length > 0) {
        timer.shift()();
        await settle();
      }
    },
    aperti: () => p.run('document.querySelectorAll(".sheet")').filter((f) => !f.hidden).map((f) => f.id),
  };
}

// ---------------------------------------------------------------------------
// A flow closes only its own sheet

test('a Move answered while the Tags sheet is open leaves Tags; a refusal then waits for it to close', async () => {
  for (const esito of ['mossa', 'rifiutata']) {
    const sposta = inAttesa();
    const p = await pagina({ sposta: () => sposta.promessa });
    p.ctx.apriSposta(3);
    p.el('spostaA').value = '7';
    const mossa = p.ctx.confermaSposta();
    p.ctx.apriTag(2);
    assert.deepEqual(p.aperti(), ['sheetTag']);
    sposta.dai(esito === 'mossa' ? p.ctx.righeQvr : new Error('that slot has not been read yet'));
    await mossa;
    await settle();
    assert.deepEqual(p.aperti(), ['sheetTag'], `${esito}: the Tags sheet stays`);
    assert.equal(p.el('dim').hidden, false, esito);
    if (esito === 'mossa') {
      assert.deepEqual([...p.ctx.selezione], [7], 'the move itself is drawn');
      p.ctx.chiudiFogli();
      await p.timer();
      assert.deepEqual(p.aperti(), [], 'nothing was waiting');
      continue;
    }
    assert.equal(p.el('spostaErrore').hidden, true, 'not written into a sheet no one sees');
    p.ctx.chiudiFogli();
    await p.timer();
    assert.deepEqual(p.aperti(), ['sheetEsito'], 'the refusal is shown once Tags is closed');
    assert.equal(p.el('esitoTitolo').textContent, 'The Program was not moved');
    assert.equal(p.el('esitoTesto').textContent, 'that slot has not been read yet');
  }
});

test('a Move answered while its own sheet is still shown closes it, or says the refusal in it', async () => {
  const p = await pagina({ sposta: new Error('slot 000 is the Default State and does not move') });
  p.ctx.apriSposta(3);
  p.el('spostaA').value = '7';
  await p.ctx.confermaSposta();
  assert.deepEqual(p.aperti(), ['sheetSposta']);
  assert.equal(p.el('spostaErrore').textContent, 'slot 000 is the Default State and does not move');

  const q = await pagina({ sposta: () => q.ctx.righeQvr });
  q.ctx.apriSposta(3);
  q.el('spostaA').value = '7';
  await q.ctx.confermaSposta();
  await settle();
  assert.deepEqual(q.aperti(), []);
});

test('a backup picked from the list asks only while the list is on screen; a refusal waits for the sheet over it', async () => {
  const COPIA = {
    id: 'c1', quando: '01-02-2026 10:00', diversi: 1, strumento_noto: true, dalla_precedente: null, quali: [],
    verificate: 500, ereditata_da: null, danneggiata: null,
  };
  const DETTAGLIO = { quando: COPIA.quando, contro_strumento: true, righe: [{ slot: 4, prima: 'A', dopo: 'B', cosa: 'renamed' }] };
  const casi = [
    { nome: 'the list still shown', poi: () => {}, aperti: ['sheetEsito'], titolo: 'Load the backup from 01-02-2026 10:00?' },
    { nome: 'the list closed', poi: (p) => p.ctx.chiudiFogli(), aperti: [] },
    { nome: 'Move opened over it', poi: (p) => p.ctx.apriSposta(3), aperti: ['sheetSposta'] },
    { nome: 'refused under Move', poi: (p) => p.ctx.apriSposta(3), aperti: ['sheetSposta'], rifiuto: 'the backup is gone' },
  ];
  for (const c of casi) {
    const dettaglio = inAttesa();
    const p = await pagina({ copie: [COPIA], copia_dettaglio: () => dettaglio.promessa, carica_copia: [] });
    await p.ctx.apriCopie();
    assert.deepEqual(p.aperti(), ['sheetCopie'], c.nome);
    const fatto = p.ctx.caricaCopia(COPIA.id);
    c.poi(p);
    dettaglio.dai(c.rifiuto ? new Error(c.rifiuto) : DETTAGLIO);
    await settle();
    assert.deepEqual(p.aperti(), c.aperti, c.nome);
    if (c.titolo) {
      assert.equal(p.el('esitoTitolo').textContent, c.titolo);
      continue;
    }
    await fatto;
    assert.equal(p.chiamate('carica_copia').length, 0, c.nome);
    p.ctx.chiudiFogli();
    await p.timer();
    if (!c.rifiuto) {
      assert.deepEqual(p.aperti(), [], `${c.nome}: nothing was waiting`);
      continue;
    }
    assert.deepEqual(p.aperti(), ['sheetEsito'], 'the refusal is shown once Move is closed');
    assert.equal(p.el('esitoTitolo').textContent, 'That backup cannot be read');
    assert.equal(p.el('esitoTesto').textContent, c.rifiuto);
  }
});

// The offer's install button, clicked: the download runs on while the user
// opens another sheet.
async function installaConAltroFoglio(apri) {
  const installa = inAttesa();
  const p = await pagina({ installa_aggiornamento: () => installa.promessa });
  let clic = null;
  p.el('installaAgg').addEventListener = (tipo, fn) => { if (tipo === 'click') clic = fn; };
  p.ctx.proponiAggiornamento({ versione: '1.0.1', versione_attuale: '1.0.0', note: '' }, true);
  clic();
  await apri(p);
  const altro = p.aperti();
  installa.dai(new Error('the download stopped: connection reset'));
  await settle();
  await p.timer();
  return { p, altro };
}

// A click on the tag `bit` in the Tags sheet, as the sheet's handler gets it.
function clicSulTag(p, bit) {
  const voce = new p.ctx.Element();
  Object.assign(voce, {
    dataset: { bit: String(bit) },
    classList: { contains: () => false },
    closest: (sel) => (sel === 'label[data-bit]' ? voce : null),
  });
  return p.ctx.cliccaTag({ target: voce, detail: 1, preventDefault() {} });
}

test('a tag answered after another sheet opened leaves that sheet; a refusal is shown once it closes, not in the hidden Tags sheet', async () => {
  const RIFIUTO = 'slot 002 has not been read yet';
  for (const esito of ['messo', 'rifiutato']) {
    const tag = inAttesa();
    const p = await pagina({ imposta_tag: () => tag.promessa });
    p.ctx.apriTag(2);
    const clic = clicSulTag(p, 16);
    p.ctx.apriSposta(3);
    tag.dai(esito === 'messo' ? p.ctx.righeQvr : new Error(RIFIUTO));
    await clic;
    await settle();
    assert.deepEqual(p.aperti(), ['sheetSposta'], `${esito}: the Move sheet stays`);
    assert.equal(p.el('tagErrore').hidden, true, `${esito}: nothing written into a sheet no one sees`);
    p.ctx.chiudiFogli();
    await p.timer();
    if (esito === 'messo') {
      assert.deepEqual(p.aperti(), [], 'nothing was waiting');
      continue;
    }
    assert.deepEqual(p.aperti(), ['sheetEsito'], 'the refusal is shown once Move is closed');
    assert.equal(p.el('esitoTitolo').textContent, 'The tag was not set');
    assert.equal(p.el('esitoTesto').textContent, RIFIUTO);
  }
  // With the Tags sheet still shown, the refusal stands in it.
  const p = await pagina({ imposta_tag: new Error(RIFIUTO) });
  p.ctx.apriTag(2);
  await clicSulTag(p, 16);
  assert.deepEqual(p.aperti(), ['sheetTag']);
  assert.equal(p.el('tagErrore').hidden, false);
  assert.equal(p.el('tagErrore').textContent, RIFIUTO);
});

test('a failed self-update leaves the sheet opened meanwhile, and is shown once it closes', async () => {
  const { p, altro } = await installaConAltroFoglio((q) => q.ctx.apriTag(2));
  assert.deepEqual(altro, ['sheetTag']);
  assert.deepEqual(p.aperti(), ['sheetTag'], 'the Tags sheet stays');
  assert.notEqual(p.el('esitoTitolo').textContent, 'The update was not installed');
  p.ctx.chiudiFogli();
  await p.timer();
  assert.deepEqual(p.aperti(), ['sheetEsito']);
  assert.equal(p.el('esitoTitolo').textContent, 'The update was not installed');
  assert.equal(p.el('esitoTesto').textContent, 'the download stopped: connection reset');
});

test('a failed self-update with the offer still shown takes its place', async () => {
  const { p } = await installaConAltroFoglio(async () => {});
  assert.deepEqual(p.aperti(), ['sheetEsito']);
  assert.equal(p.el('esitoTitolo').textContent, 'The update was not installed');
});

test('the unit sheet answered while the Move sheet is open leaves Move; a failure waits for it to close', async () => {
  const UNITA = { uid: 'B0A1', unita: { nome: 'Studio', seriale: '', cartella: 'B0A1' }, altre: [], registro_illeggibile: null, cartelle: [] };
  for (const esito of ['salvata', 'rifiutata']) {
    const registra = inAttesa();
    const p = await pagina({ unita_registra: () => registra.promessa });
    p.ctx.UNITA = UNITA;
    p.ctx.apriUnita(false);
    assert.deepEqual(p.aperti(), ['sheetUnita']);
    p.el('unitaNome').value = 'Studio B';
    const salva = p.ctx.salvaUnita();
    p.ctx.apriSposta(3);
    registra.dai(esito === 'salvata' ? { ...UNITA, unita: { ...UNITA.unita, nome: 'Studio B' } } : new Error('the list of instruments could not be written'));
    await salva;
    await settle();
    assert.deepEqual(p.aperti(), ['sheetSposta'], `${esito}: the Move sheet stays`);
    p.ctx.chiudiFogli();
    await p.timer();
    if (esito === 'salvata') {
      assert.equal(p.ctx.UNITA.unita.nome, 'Studio B');
      assert.deepEqual(p.aperti(), []);
    } else {
      assert.deepEqual(p.aperti(), ['sheetEsito']);
      assert.equal(p.el('esitoTitolo').textContent, 'Not saved');
    }
  }
});

test('results waiting are shown one at a time, and not while the overlay is up', async () => {
  const p = await pagina();
  p.ctx.apriTag(2);
  p.ctx.esitoAlPostoDi(0, 'First', 'one');
  p.ctx.esitoAlPostoDi(0, 'Second', 'two');
  p.ctx.lavoro('Working');
  p.ctx.chiudiFogli();
  await p.timer();
  assert.deepEqual(p.aperti(), [], 'the overlay covers what would be shown');
  p.ctx.fineLavoro();
  await p.timer();
  assert.equal(p.el('esitoTitolo').textContent, 'First');
  p.ctx.chiudiFogli();
  await p.timer();
  assert.equal(p.el('esitoTitolo').textContent, 'Second');
  p.ctx.chiudiFogli();
  await p.timer();
  assert.deepEqual(p.aperti(), []);
});

// ---------------------------------------------------------------------------
// An open sheet keeps the keyboard

// A control of the page's, as the keyboard code sees it: `dentro` tells
// which sheet holds it (null: behind the sheets).
function controllo(p, nome, registro, { tagName = 'BUTTON', clic = () => {} } = {}) {
  const el = new p.ctx.Element();
  Object.assign(el, {
    id: nome, tagName, type: tagName === 'INPUT' ? 'text' : 'button', disabled: false, name: '',
    closest: (sel) => (sel === '[hidden]' || sel === '.menu' ? null : el),
    getClientRects: () => [{}],
    focus: () => { registro.fuoco = nome; },
    click: clic,
  });
  return el;
}

// The question "Replace Set List L9?" open over the Set Lists view, with its
// two buttons and "Add selected" behind it.
async function domandaSuL9() {
  const p = await pagina({ lista_da_tag: { liste: [], mai_lette: false, riparate: [] }, lista_aggiungi: null });
  p.ctx.LISTE = { liste: [{ numero: 9, nome: 'Live', quante: 3 }], mai_lette: false, riparate: [] };
  p.ctx.listaScelta = 9;
  const clic = {};
  for (const id of ['confNo', 'confSi']) p.el(id).addEventListener = (tipo, fn) => { clic[id] = fn; };
  const registro = { fuoco: null };
  const no = controllo(p, 'confNo', registro, { clic: () => clic.confNo() });
  const si = controllo(p, 'confSi', registro, { clic: () => clic.confSi() });
  const dietro = controllo(p, 'btnAggiungiLista', registro);
  const foglio = p.el('sheetEsito');
  // Replacing drops the list's entries for good: Cancel is the default.
  foglio.querySelectorAll = (sel) => (sel === '.btn-p' ? [no] : sel.startsWith('input') ? [] : [no, si]);
  foglio.contains = (el) => el === no || el === si;
  p.el('confNo').focus = no.focus;
  p.el('confSi').focus = si.focus;
  const risposta = p.ctx.listaDaTag(0);
  await settle();
  assert.deepEqual(p.aperti(), ['sheetEsito']);
  assert.equal(p.el('esitoTitolo').textContent, 'Replace Set List L9?');
  return { p, registro, no, si, dietro, risposta };
}

test('the question takes the focus, and Tab and Shift+Tab go round inside it', async () => {
  const { p, registro, no, si, dietro } = await domandaSuL9();
  assert.equal(registro.fuoco, 'confNo', 'the default, Cancel, has the focus as the sheet opens');
  assert.match(p.el('sheetEsito').querySelector('.sh-f').innerHTML,
    /^<button type="button" class="btn btn-p" id="confNo">Cancel<\/button><button type="button" class="btn" id="confSi">Replace<\/button>$/);
  const casi = [
    { da: si, shift: false, fermo: true, fuoco: 'confNo', nome: 'Tab from the last goes to the first' },
    { da: no, shift: true, fermo: true, fuoco: 'confSi', nome: 'Shift+Tab from the first goes to the last' },
    { da: no, shift: false, fermo: false, fuoco: null, nome: 'Tab inside is the browser’s own' },
    { da: dietro, shift: false, fermo: true, fuoco: 'confNo', nome: 'from behind the sheet, into it' },
    { da: null, shift: true, fermo: true, fuoco: 'confSi', nome: 'from nowhere, into it' },
  ];
  for (const c of casi) {
    registro.fuoco = null;
    const ev = p.tasto('Tab', { target: c.da, shiftKey: c.shift });
    assert.equal(ev.defaultPrevented, c.fermo, c.nome);
    assert.equal(registro.fuoco, c.fuoco, c.nome);
  }
});

test('Enter on a control behind the question presses nothing there, and the question stays', async () => {
  const { p, registro, dietro } = await domandaSuL9();
  registro.fuoco = null;
  const ev = p.tasto('Enter', { target: dietro });
  assert.equal(ev.defaultPrevented, true, 'the button behind is not pressed');
  assert.equal(registro.fuoco, 'confNo', 'the focus goes back into the sheet');
  assert.equal(p.tasto(' ', { target: dietro }).defaultPrevented, true);
  await settle();
  assert.equal(p.chiamate('lista_aggiungi').length, 0);
  assert.equal(p.chiamate('lista_da_tag').length, 0);
  assert.deepEqual(p.aperti(), ['sheetEsito']);
  // What takes the focus behind the sheet gives it back.
  registro.fuoco = null;
  p.evento('focusin', { target: dietro });
  assert.equal(registro.fuoco, 'confNo');
});

test('Enter with nothing focused presses the default, Cancel; on a button it is that button’s', async () => {
  const { p, si, risposta } = await domandaSuL9();
  assert.equal(p.tasto('Enter', { target: si }).defaultPrevented, false, 'the focused button answers Enter itself');
  const ev = p.tasto('Enter', { target: null });
  assert.equal(ev.defaultPrevented, true);
  assert.equal(await risposta, false);
  assert.equal(p.chiamate('lista_da_tag').length, 0, 'Cancel was pressed: the list keeps its entries');
  assert.deepEqual(p.aperti(), []);
});

test('a message sheet takes the focus on its OK, which Enter presses', async () => {
  const p = await pagina();
  const registro = { fuoco: null };
  const ok = controllo(p, 'ok', registro, { clic: () => p.ctx.chiudiFogli() });
  p.el('sheetEsito').querySelectorAll = (sel) => (sel === '.btn-p' || !sel.startsWith('input') ? [ok] : []);
  p.el('sheetEsito').contains = (el) => el === ok;
  p.ctx.esito('Done', 'Nothing changed.');
  assert.equal(registro.fuoco, 'ok');
  p.tasto('Enter', { target: null });
  assert.deepEqual(p.aperti(), [], 'closed');
});

// A sheet with one text field and its default button, wired as the page
// wires them: the button's click is the flow's own handler, taken again
// from `collega`; the button is enabled as its element says.
function campoEBottone(p, { foglio, campo, bottone, collega }) {
  const registro = { fuoco: null };
  let clic = null;
  p.el(bottone).addEventListener = (tipo, fn) => { if (tipo === 'click') clic = fn; };
  p.ctx[collega]();
  const ok = controllo(p, bottone, registro, { clic: () => clic() });
  Object.defineProperty(ok, 'disabled', { get: () => p.el(bottone).disabled === true });
  const via = controllo(p, campo, registro, { tagName: 'INPUT' });
  p.el(foglio).querySelectorAll = (sel) => (sel === '.btn-p' ? [ok] : sel.startsWith('input') ? [via] : [via, ok]);
  p.el(foglio).contains = (el) => el === ok || el === via;
  return via;
}

test('Enter in the Move sheet’s field makes the move and closes the sheet; with no valid slot it does nothing', async () => {
  const p = await pagina({ sposta: (a) => p.ctx.righeQvr.map((r) => (r.slot === a.da ? { ...r, slot: a.a } : r)) });
  const via = campoEBottone(p, { foglio: 'sheetSposta', campo: 'spostaA', bottone: 'spostaOk', collega: 'collegaTagSposta' });
  p.ctx.apriSposta(3);
  p.el('spostaA').value = '';
  p.ctx.valutaSposta();
  assert.equal(p.tasto('Enter', { target: via }).defaultPrevented, true, 'the key goes no further');
  await settle();
  assert.equal(p.chiamate('sposta').length, 0, 'an empty slot moves nothing');
  assert.deepEqual(p.aperti(), ['sheetSposta']);
  p.el('spostaA').value = '7';
  p.ctx.valutaSposta();
  p.tasto('Enter', { target: via });
  await settle();
  assert.deepEqual(p.chiamate('sposta').map((c) => c[1]), [{ da: 3, a: 7, inserisci: false }]);
  assert.deepEqual(p.aperti(), [], 'the sheet closed');
  assert.deepEqual([...p.ctx.selezione], [7]);
});

test('Enter in the folder sheet’s field uses the folder typed; while composing a character it is the field’s', async () => {
  const p = await pagina({ cartella_scegli: { scelta: { radice: '/home/u/Synth' } } });
  const via = campoEBottone(p, { foglio: 'sheetCartella', campo: 'cartellaVia', bottone: 'cartellaOk', collega: 'collegaCartella' });
  p.ctx.apriFoglio('sheetCartella');
  p.el('cartellaVia').value = '/home/u/Synth';
  assert.equal(p.tasto('Enter', { target: via, isComposing: true }).defaultPrevented, false);
  await settle();
  assert.equal(p.chiamate('cartella_scegli').length, 0);
  p.tasto('Enter', { target: via });
  await settle();
  assert.deepEqual(p.chiamate('cartella_scegli').map((c) => c[1].percorso), ['/home/u/Synth']);
  assert.deepEqual(p.aperti(), []);
});

test('a field of several lines keeps its Enter', async () => {
  const p = await pagina();
  const registro = { fuoco: null };
  let premuto = 0;
  const ok = controllo(p, 'unitaOk', registro, { clic: () => { premuto += 1; } });
  const righe = controllo(p, 'note', registro, { tagName: 'TEXTAREA' });
  p.el('sheetUnita').querySelectorAll = (sel) => (sel === '.btn-p' ? [ok] : [righe, ok]);
  p.el('sheetUnita').contains = (el) => el === ok || el === righe;
  p.ctx.apriFoglio('sheetUnita');
  assert.equal(p.tasto('Enter', { target: righe }).defaultPrevented, false);
  assert.equal(premuto, 0);
});

// ---------------------------------------------------------------------------
// The working overlay says what it refused

test('a click or Enter on the working overlay is said, in the overlay and in the footer', async () => {
  for (const gesto of ['click', 'Enter', 'Space']) {
    const p = await pagina();
    p.ctx.lavoro('Copying what is on the instrument');
    assert.equal(p.el('lavoroRifiuto').hidden, true);
    const su = Object.assign(new p.ctx.Element(), { closest: () => null });
    if (gesto === 'click') p.evento('click', { target: su });
    else p.tasto(gesto === 'Enter' ? 'Enter' : ' ', { target: su });
    assert.equal(p.el('lavoroRifiuto').hidden, false, gesto);
    assert.equal(p.el('lavoroRifiuto').textContent, NON_ADESSO, gesto);
    assert.equal(p.ctx.avvisoPiede.html, NON_ADESSO, gesto);
    p.ctx.fineLavoro();
    assert.equal(p.ctx.avvisoPiede, null, 'the notice goes with the work');
    p.ctx.lavoro('Reading');
    assert.equal(p.el('lavoroRifiuto').hidden, true, 'new work starts without it');
  }
});

// An open question holds the screen: the keys and the native menu edit
// nothing behind it, open nothing over it, and say so; only its own keys
// act. Answered, the same key acts again.
test('under an open question the keys and the menu edit nothing, open nothing, and say so in the question', async () => {
  const REFUSAL = 'That did not start: first answer or close what is on screen.';
  const bilancio = { da_scrivere: 1, sostituzioni: 0, solo_metadati: 0, identici: 499, secondi: 1, undo: 'move P003 to 007', rifai: 'rename P004' };
  const p = await pagina({ annulla: [], rifai: [], sposta: [], bilancio });
  p.ctx.bilancio = bilancio;
  p.ctx.selezione = new Set([3]);
  p.ctx.ancora = 3;
  p.ctx.vista = 'liste';
  p.ctx.selezioneLista = new Set([0]);
  p.ctx.conferma('Replace Set List L9?', 'L9 holds 12 entries on the instrument.', 'Replace');
  const riga = () => ({ testo: p.el('rifiutoFoglio').textContent, visibile: p.el('rifiutoFoglio').hidden === false });
  const gesti = [
    ['Ctrl+Z', () => p.tasto('z', { ctrlKey: true })],
    ['Ctrl+Shift+Z', () => p.tasto('Z', { ctrlKey: true, shiftKey: true })],
    ['Ctrl+A', () => p.tasto('a', { ctrlKey: true })],
    ['Ctrl+M', () => p.tasto('m', { ctrlKey: true })],
    ['Edit › Redo', () => p.emetti('menu', 'rifai')],
    ['Edit › Undo', () => p.emetti('menu', 'undo')],
    ['Help › About', () => p.emetti('menu', 'info')],
    ['Help › Quiverel Manual', () => p.emetti('menu', 'manuale')],
    ['F1', () => p.tasto('F1')],
    ['Delete', () => p.tasto('Delete')],
    ['Backspace', () => p.tasto('Backspace')],
    // nothing to redo: the key is silent only with no sheet open
    ['Ctrl+Shift+Z with nothing to redo', () => {
      p.ctx.bilancio = { ...bilancio, rifai: null };
      p.tasto('Z', { ctrlKey: true, shiftKey: true });
    }],
  ];
  for (const [nome, gesto] of gesti) {
    p.ctx.mostraAvviso('');
    gesto();
    await settle();
    assert.deepEqual(p.aperti(), ['sheetEsito'], `${nome}: the question alone is open`);
    assert.equal(p.el('esitoTitolo').textContent, 'Replace Set List L9?', nome);
    assert.deepEqual(p.s.chiamate, [], `${nome}: nothing asked of the engine`);
    assert.deepEqual([...p.ctx.selezione], [3], `${nome}: the selection stays`);
    assert.deepEqual([...p.ctx.selezioneLista], [0], `${nome}: the list's entries stay`);
    assert.deepEqual(riga(), { testo: REFUSAL, visibile: true }, `${nome}: said in the question`);
    assert.equal(p.ctx.avvisoPiede, null, `${nome}: not in the footer, which the sheet covers`);
    // the next key takes it away, unless it is refused too
    p.tasto('Shift');
    assert.deepEqual(riga(), { testo: '', visibile: false }, `${nome}: gone with the next key`);
  }
  // Typing in a field of the sheet is the field's.
  const campo = new p.ctx.Element();
  Object.assign(campo, { tagName: 'INPUT', type: 'text', closest: () => null });
  p.tasto('Backspace', { target: campo });
  assert.deepEqual(riga(), { testo: '', visibile: false }, 'Backspace in a field is the field\'s');
  p.tasto('m', { ctrlKey: true });
  assert.deepEqual(riga(), { testo: REFUSAL, visibile: true });
  p.evento('click');
  assert.deepEqual(riga(), { testo: '', visibile: false }, 'a click takes it away too');
  p.tasto('m', { ctrlKey: true });
  p.ctx.chiudiFogli();
  assert.deepEqual(riga(), { testo: '', visibile: false }, 'the refusal goes with the question');
  p.ctx.bilancio = bilancio;
  p.tasto('z', { ctrlKey: true });
  await settle();
  assert.equal(p.chiamate('annulla').length, 1, 'with no question open, Ctrl+Z undoes');
});

// ---------------------------------------------------------------------------
// The tag menu

// The "From a tag" menu with its items, as the keyboard and pointer code
// sees them.
async function menuTag() {
  const p = await pagina({ lista_da_tag: { liste: [], mai_lette: false, riparate: [] } });
  p.ctx.LISTE = { liste: [{ numero: 2, nome: 'Live', quante: 0 }], mai_lette: false, riparate: [] };
  p.ctx.listaScelta = 2;
  const voci = TASSONOMIA.map((t) => {
    const v = new p.ctx.Element();
    const classi = new Set(['mi']);
    Object.assign(v, {
      dataset: { tag: String(t.bit) },
      classList: { contains: (c) => classi.has(c), add: (c) => classi.add(c), remove: (c) => classi.delete(c) },
      closest: (sel) => (sel === '.mi[data-tag]' ? v : null),
      scrollIntoView() {},
    });
    return v;
  });
  p.el('ctx').hidden = false;
  p.el('ctx').querySelectorAll = (sel) => {
    if (sel === '.mi[data-tag]') return voci;
    if (sel === '.mi[data-tag].attiva') return voci.filter((v) => v.classList.contains('attiva'));
    return [];
  };
  const attiva = () => voci.findIndex((v) => v.classList.contains('attiva'));
  const tasto = (key, campi = {}) => {
    const ev = { key, ctrlKey: false, metaKey: false, altKey: false, defaultPrevented: false, fermo: false, ...campi };
    ev.preventDefault = () => { ev.defaultPrevented = true; };
    ev.stopPropagation = () => { ev.fermo = true; };
    p.ctx.tastoMenuTag(ev);
    return ev;
  };
  const puntatore = (x, y, k) => p.ctx.puntatoreSulMenuTag({ screenX: x, screenY: y, target: voci[k] });
  return { p, voci, attiva, tasto, puntatore };
}

test('a key scroll of the tag menu under a resting pointer keeps the keyboard’s highlight', async () => {
  const m = await menuTag();
  m.puntatore(300, 200, 1);
  assert.equal(m.attiva(), 1, 'a real move takes the highlight');
  m.tasto('End');
  assert.equal(m.attiva(), TASSONOMIA.length - 1);
  // The items scrolled under the pointer, which did not move.
  m.puntatore(300, 200, 4);
  assert.equal(m.attiva(), TASSONOMIA.length - 1, 'the keyboard’s highlight is kept');
  m.tasto('ArrowUp');
  m.puntatore(300, 200, 2);
  assert.equal(m.attiva(), TASSONOMIA.length - 2);
  m.tasto('Enter');
  await settle();
  assert.deepEqual(m.p.chiamate('lista_da_tag').map((c) => c[1].bit), [TASSONOMIA[TASSONOMIA.length - 2].bit]);
  m.puntatore(301, 200, 3);
  assert.equal(m.attiva(), 3, 'a move of the pointer takes it again');
});

test('letters and Tab stay in the open tag menu; shortcuts do not', async () => {
  const m = await menuTag();
  for (const key of ['a', 'P', 'Tab', '5']) {
    const ev = m.tasto(key);
    assert.equal(ev.defaultPrevented && ev.fermo, true, key);
  }
  assert.equal(m.attiva(), -1, 'no letter moves the highlight');
  const ev = m.tasto('s', { ctrlKey: true });
  assert.equal(ev.defaultPrevented || ev.fermo, false, 'Ctrl+S is the page’s');
});

// ---------------------------------------------------------------------------
// True words

test('Back Up Now of an unchanged instrument says nothing changed since the backup that holds it', async () => {
  const casi = [
    { r: { id: 'b1', quando: '21:45:53', posizioni: 500, gia_tenuta: true }, titolo: 'Nothing changed',
      testo: 'Nothing changed on the instrument since backup 21:45:53, which already holds its 500 slots: no new backup was needed.' },
    { r: { id: 'b2', quando: '21:50:02', posizioni: 500, gia_tenuta: false }, titolo: 'Backup taken',
      testo: '500 slots, saved as backup 21:50:02.' },
  ];
  for (const c of casi) {
    const p = await pagina({ copia_adesso: c.r });
    p.ctx.UNITA = { uid: 'B0A1', unita: { nome: 'Studio' }, altre: [], registro_illeggibile: null };
    await p.ctx.azione('backup');
    await settle();
    assert.equal(p.chiamate('copia_adesso').length, 1);
    assert.equal(p.el('esitoTitolo').textContent, c.titolo);
    assert.equal(p.el('esitoTesto').textContent, c.testo);
  }
});

test('the firmware button’s tooltip says so when the catalogue could not be reached', async () => {
  const p = await pagina();
  p.ctx.fwNovita = null;
  p.ctx.aggiornaBottoneFw();
  assert.equal(p.el('btnFw').title, 'This Quiverel is running 1.2.0 — you can install it again, or an older one');
  p.ctx.catalogoMancato = true;
  p.ctx.aggiornaBottoneFw();
  assert.equal(p.el('btnFw').title, 'This Quiverel is running 1.2.0 — the list of published firmware could not be '
    + 'reached; opening the update asks for it again');
});

test('a double click on a folder row goes one step', async () => {
  const p = await pagina({ apri_cartella: { cartella: '/p', righe: [], saltati: 0, rinominati: [], cartelle: [], su: null, briciole: [] } });
  p.ctx.LOC_SU = '/p';
  const su = new p.ctx.Element();
  su.closest = (sel) => (sel === '.row[data-su]' ? su : null);
  for (const detail of [1, 2]) p.ctx.cliccaLoc({ target: su, detail });
  await settle();
  assert.deepEqual(p.chiamate('apri_cartella').map((c) => c[1].percorso), ['/p']);
});
