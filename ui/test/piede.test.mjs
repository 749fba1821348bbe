// The footer's notice: it stands through the drawings that follow it, and
// goes at the user's next key or click, though never before it has stood
// a few seconds.
import test from 'node:test';
import assert from 'node:assert/strict';
import { calma, carica, rigaDi } from './carica.mjs';

// A page with two Programs shown, both selected: the footer's right part
// says "2 selected" when no notice stands there. Its start-up has run (it
// finds no instrument outside the shell), and the instrument is then taken
// as connected.
async function pagina() {
  const p = await carica();
  for (let i = 0; i < 100 && !p.run('scollegato'); i++) await calma();
  assert.equal(p.run('scollegato'), true);
  p.run('scollegato = false');
  p.run(`righeQvr = ${JSON.stringify([rigaDi({ slot: 1 }), rigaDi({ slot: 2 })])}; selezione = new Set([1, 2])`);
  p.ctx.disegna();
  assert.equal(p.el('piedeDx').innerHTML, '2 selected');
  return p;
}

test('a notice survives the drawing that follows it', async () => {
  const p = await pagina();
  p.ctx.avvisa('that name has <b>17</b> characters');
  p.ctx.disegna();
  assert.equal(p.el('piedeDx').innerHTML, 'that name has <b>17</b> characters');
  p.ctx.aggiornaSelezione();
  assert.equal(p.el('piedeDx').innerHTML, 'that name has <b>17</b> characters');
  // an empty notice clears the area at once
  p.ctx.avvisa('');
  assert.equal(p.el('piedeDx').innerHTML, '');
  p.ctx.disegna();
  assert.equal(p.el('piedeDx').innerHTML, '2 selected');
});

test('a notice goes at the first key or click after it has stood its time', async () => {
  const p = await pagina();
  const durata = p.ctx.DURATA_AVVISO_MS;
  const timer = [];
  p.ctx.setTimeout = (f, ms) => { timer.push({ f, ms }); return timer.length; };
  const t0 = 1e12;

  // the user acts at once: the notice stays until its time is up
  p.ctx.mostraAvviso('first', t0);
  p.ctx.azioneUtente(t0 + 100);
  p.ctx.disegna();
  assert.equal(p.el('piedeDx').innerHTML, 'first');
  assert.equal(timer.at(-1).ms, durata);
  timer.at(-1).f();
  assert.equal(p.el('piedeDx').innerHTML, '2 selected');

  // nobody acts: the time alone leaves it standing, the next action ends it
  p.ctx.mostraAvviso('second', t0);
  timer.at(-1).f();
  p.ctx.disegna();
  assert.equal(p.el('piedeDx').innerHTML, 'second');
  p.ctx.azioneUtente(t0 + durata);
  assert.equal(p.el('piedeDx').innerHTML, '2 selected');

  // an older notice's time does not end a newer one
  p.ctx.mostraAvviso('third', t0);
  p.ctx.azioneUtente(t0 + 100);
  const vecchio = timer.at(-1).f;
  p.ctx.mostraAvviso('fourth', t0 + 200);
  vecchio();
  assert.equal(p.el('piedeDx').innerHTML, 'fourth');
});

test('a notice behind a sheet stands its full time once the sheet is gone', async () => {
  const p = await pagina();
  const durata = p.ctx.DURATA_AVVISO_MS;
  const timer = [];
  p.ctx.setTimeout = (f, ms) => { timer.push({ f, ms }); return timer.length; };
  const t0 = 1e12;

  // given, then covered by a result sheet the user reads for a long time
  p.ctx.mostraAvviso('the names came from the files', t0);
  p.ctx.coperturaPiede(true, t0);
  p.ctx.azioneUtente(t0 + 2 * durata);
  timer.at(-1).f();
  assert.equal(p.el('piedeDx').innerHTML, 'the names came from the files', 'actions on the sheet do not end it');

  // the sheet closes: the notice stands its time from now on
  p.ctx.coperturaPiede(false, t0 + 3 * durata);
  const vecchio = timer[0].f;
  p.ctx.azioneUtente(t0 + 3 * durata + 100);
  vecchio();
  p.ctx.disegna();
  assert.equal(p.el('piedeDx').innerHTML, 'the names came from the files', 'the earlier time counts no longer');
  timer.at(-1).f();
  assert.equal(p.el('piedeDx').innerHTML, '2 selected');

  // a notice given while covered waits for the footer in the same way
  p.ctx.coperturaPiede(true, t0);
  p.ctx.mostraAvviso('given under the sheet', t0);
  p.ctx.azioneUtente(t0 + durata);
  p.ctx.coperturaPiede(false, t0 + 2 * durata);
  p.ctx.azioneUtente(t0 + 2 * durata + 100);
  assert.equal(p.el('piedeDx').innerHTML, 'given under the sheet');
  p.ctx.azioneUtente(t0 + 3 * durata);
  assert.equal(p.el('piedeDx').innerHTML, '2 selected');
});

test('the sheets tell the footer when they cover it', async () => {
  const p = await pagina();
  p.el('lavoro').hidden = true;
  p.el('dim').hidden = true;
  const coperto = () => p.run('piedeCoperto');
  p.ctx.apriFoglio('sheetTag');
  assert.equal(coperto(), true);
  p.ctx.lavoro('Working');
  p.ctx.chiudiFogli();
  assert.equal(coperto(), true, 'the working overlay still covers it');
  p.ctx.fineLavoro();
  assert.equal(coperto(), false);
});

// Under the working overlay a refused shortcut is told; once the work is
// over the refusal is no longer true, and goes at once. A notice of the
// work's own stays.
test('the refusal under the working overlay goes with the overlay, and only it', async () => {
  const NON_ADESSO = 'That did not start: the work on screen has to finish first.';
  const casi = [
    { nome: 'the refusal alone', dopo: null, resta: '2 selected' },
    { nome: 'a notice of the work\'s after it', dopo: 'Written: <b>3</b> Programs', resta: 'Written: <b>3</b> Programs' },
  ];
  for (const c of casi) {
    const p = await pagina();
    p.run(`LIMITI = { menu_prende_i_tasti: false, posizioni: 500, massimo: '499' }`);
    p.ctx.lavoro('Writing');
    p.tasto('t', { ctrlKey: true });
    assert.equal(p.el('piedeDx').innerHTML, NON_ADESSO, c.nome);
    if (c.dopo) p.ctx.avvisa(c.dopo);
    p.ctx.fineLavoro();
    assert.equal(p.el('piedeDx').innerHTML, c.resta, c.nome);
  }
});

test('both parts of the footer, cut short where they do not fit, carry their whole text as tooltip', async () => {
  const p = await pagina();
  p.run('bilancio = { da_scrivere: 3, sostituzioni: 1, solo_metadati: 0, identici: 497, secondi: 0.5 }; listeDaScrivere = [2]');
  p.ctx.avvisa('3 dropped files:<br>a &amp; b.qvr could not be read');
  p.ctx.disegna();
  assert.equal(p.el('piede').title, '3 would be written · 1 would replace a named Program · '
    + '497 already identical, they would not be sent · Set List L2 too');
  assert.equal(p.el('piedeDx').title, '3 dropped files:\na & b.qvr could not be read');
});
