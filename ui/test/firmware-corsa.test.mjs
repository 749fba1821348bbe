// The firmware wizard's runs against a stand-in engine: a board that goes
// into update mode, away and back as a person makes it, and a clock the
// test moves, so that the USB watch, the pauses between steps and the
// 40-second wait run without real time. Each test plays one way through the
// wizard, with its way out.
import test from 'node:test';
import assert from 'node:assert/strict';
import { carica, calma, shell } from './carica.mjs';

const fuori = (v) => JSON.parse(JSON.stringify(v));
const UID = '000102030405060708090A0B';
const OCCUPATO = 'The instrument is busy right now. Wait for the current operation to finish, then try again.';
const NON_PRESO = '<b>It is still in update mode: the update did not take.</b> '
  + 'The image and the copy from step 1 are still here: install it again.';

const voce = (versione) => ({
  versione, file: `qv-${versione}.bin`, url: `https://h/${versione}.bin`, sha256: `${versione}-`.padEnd(64, 'a'),
  byte: 131072, record: 2, blocchi: 160, secondi_stimati: 0.8, note: '',
});
const scaricata = (versione) => ({
  versione, percorso: `/lib/${UID}/firmware/qv-${versione}.bin`, byte: 131072, record: 2, blocchi: 160,
  secondi_stimati: 0.8, primo_indirizzo: '0x08020000', ultimo_indirizzo: '0x080403ED',
});

// Timers that fire only when the test moves the clock, in time order, with
// the page's awaits let run after each.
function orologio(ctx) {
  let ora = 0;
  let n = 0;
  const attivi = new Map();
  ctx.setTimeout = (f, ms = 0) => { attivi.set(++n, { f, quando: ora + ms, ogni: 0 }); return n; };
  ctx.setInterval = (f, ms) => { attivi.set(++n, { f, quando: ora + ms, ogni: ms }); return n; };
  ctx.clearTimeout = (id) => attivi.delete(id);
  ctx.clearInterval = (id) => attivi.delete(id);
  return {
    async avanza(ms) {
      const fine = ora + ms;
      for (;;) {
        let primo = null;
        for (const [id, t] of attivi) if (t.quando <= fine && (primo === null || t.quando < primo[1].quando)) primo = [id, t];
        if (primo === null) break;
        const [id, t] = primo;
        ora = t.quando;
        if (t.ogni) t.quando += t.ogni;
        else attivi.delete(id);
        t.f();
        await quiete();
      }
      ora = fine;
    },
  };
}

async function quiete() {
  for (let i = 0; i < 30; i++) await calma();
}

// The engine and the board. `usb`: 'normale', 'aggiornamento' (this unit in
// update mode), 'altra' (another unit in update mode) or 'via'.
function banco(cambi = {}) {
  const b = {
    usb: 'normale',
    trivo: true,
    riconnetti: null,
    dopo: '1.3.0',
    spedisci: 100,
    copie: [{ id: 'copia-vecchia', quando: '01-05-2025 10:00', posizioni: 500 }],
    immagine: 160,
    situazione: null,
    ...cambi,
  };
  const situazione = () => ({
    collegato: b.usb === 'normale',
    bootloader: b.usb === 'aggiornamento' || b.usb === 'altra'
      ? { porta: '/dev/ttyACM0', e_la_mia: b.usb === 'aggiornamento', serie_corta: b.usb === 'aggiornamento' ? '0E0C0A080706' : 'FFEEDDCCBBAA' }
      : null,
    trivo_presente: b.trivo,
    ultima_installata: null,
  });
  const valore = (v, ...a) => (typeof v === 'function' ? v(...a) : v);
  b.risposte = {
    ricorda_unita: null,
    carica_cache: null,
    firmware_situazione: () => (b.situazione ? valore(b.situazione) : situazione()),
    firmware_disponibili: () => valore(b.catalogo ?? [voce('1.2.0'), voce('1.3.0')]),
    cartella_firmware: `/lib/${UID}`,
    firmware_scarica: ({ voce: v }) => valore(b.scarica ?? scaricata(v.versione)),
    firmware_riconnetti: () => valore(b.riconnetti)
      ?? (b.usb === 'normale' ? UID : new Error('The Quiverel is still not there. Is it turned on?')),
    copia_adesso: () => valore(b.copia ?? { id: 'copia-nuova', posizioni: 500, quando: '02-05-2025 11:00' }),
    leggi_curve: () => valore(b.curve ?? 'curve-prima'),
    firmware_liste: () => valore(b.liste ?? 'liste-prima'),
    firmware_spedisci: () => valore(b.spedisci),
    firmware_annota: '02-05-2025 11:05  1.3.0  aaaa',
    firmware_chiedi_versione: () => valore(b.dopo),
    firmware_verifica: () => valore(b.verifica ?? { identici: 500, diversi: 0, cambiati: [], voci_sistemate: 0, curve_uguali: true }),
    invia_curve: { mandato: false, leggero: true },
    copie: () => valore(b.copie),
    firmware_immagine: () => valore(b.immagine),
  };
  return b;
}

async function wizard(cambi = {}, storage = new Map()) {
  const b = banco(cambi);
  const s = shell(b.risposte);
  const p = await carica({ shell: s, storage });
  const t = orologio(p.ctx);
  await quiete();
  p.run('fwVersione = "1.2.0"');
  const w = {
    ...p,
    b,
    s,
    passa: (ms) => t.avanza(ms),
    chiamate: (nome) => s.chiamate.filter((c) => c[0] === nome),
    stati: () => fuori(p.run('FW.stati')),
    nota: (id) => p.run(`FW.note[fwIdx(${JSON.stringify(id)})]`),
    bottone: () => (p.el('fwAvanti').hidden === false ? p.el('fwAvanti').textContent : null),
    async premi(testo) {
      assert.equal(w.bottone(), testo);
      p.run('FW.avanti')();
      await quiete();
    },
    async apri() {
      p.ctx.apriFirmware();
      await quiete();
    },
    async scegli(versione) {
      const k = fuori(p.run('FW.elenco')).findIndex((v) => v.versione === versione);
      assert.ok(k >= 0, `no ${versione} in the list`);
      p.ctx.fwScegliVoce(k);
      await quiete();
    },
    // From the choice to step 2 watching the USB.
    async finoAlBoot(versione = '1.3.0') {
      await w.apri();
      await w.scegli(versione);
      assert.equal(w.stati()[0], 'fatto', w.nota('copia'));
      await w.passa(900);
      assert.equal(w.stati()[1], 'corso');
    },
    // On to step 4 watching for the restart, the image sent.
    async finoAlRiavvio(versione = '1.3.0') {
      await w.finoAlBoot(versione);
      b.usb = 'aggiornamento';
      await w.passa(250);
      assert.equal(w.stati()[1], 'fatto', w.nota('boot'));
      await w.passa(900);
      assert.equal(w.stati()[2], 'fatto', w.nota('manda'));
      await w.passa(900);
      assert.equal(w.stati()[3], 'corso');
    },
    // The person switches it off and on; it comes back in `modo`.
    async spegniEAccendi(modo = 'normale') {
      b.usb = 'via';
      await w.passa(250);
      b.usb = modo;
      await w.passa(250);
    },
  };
  return w;
}

test('reopening the wizard starts afresh while it waits on the USB (after the install, once the check is given up), and shows the run while TRIVO installs', async () => {
  for (const passo of ['boot', 'riavvia']) {
    const w = await wizard();
    if (passo === 'boot') await w.finoAlBoot();
    else await w.finoAlRiavvio();
    assert.equal(w.run('strumentoInUso'), 'firmware');
    if (passo === 'riavvia') {
      // The check is still to run: the menu asks first, and keeps the run.
      await w.apri();
      assert.equal(w.el('fwDomanda').hidden, false, 'asked first');
      assert.equal(w.el('sheetFirmware').hidden, false);
      assert.deepEqual(w.stati(), ['fatto', 'fatto', 'fatto', 'corso', 'attesa']);
      assert.notEqual(w.run('FW.vigile'), null, 'the run goes on');
      w.interni('moduli/firmware.js').chiudiSenzaVerifica();
      await quiete();
    }
    const situazioni = w.chiamate('firmware_situazione').length;
    await w.apri();
    assert.deepEqual(w.stati(), ['attesa', 'attesa', 'attesa', 'attesa', 'attesa'], passo);
    assert.equal(w.run('FW.vigile'), null, passo);
    assert.equal(w.run('FW.fotografia'), null, passo);
    assert.equal(w.run('strumentoInUso'), null, `${passo}: the poll has the instrument back`);
    assert.equal(w.el('fwSceltaN').innerHTML, 'Choose which one to install. The newest is on top.');
    // The old watch is gone: the board going into update mode now sends nothing.
    w.b.usb = 'aggiornamento';
    await w.passa(5000);
    assert.equal(w.chiamate('firmware_spedisci').length, passo === 'boot' ? 0 : 1, passo);
    assert.equal(w.chiamate('firmware_situazione').length, situazioni + 1, `${passo}: only the opening asked`);
  }

  let finisci;
  const w = await wizard({ spedisci: () => new Promise((r) => { finisci = r; }) });
  await w.finoAlBoot();
  w.b.usb = 'aggiornamento';
  await w.passa(250 + 900);
  assert.equal(w.stati()[2], 'corso');
  const prima = w.s.chiamate.length;
  await w.apri();
  assert.equal(w.s.chiamate.length, prima, 'nothing asked while TRIVO installs');
  assert.equal(w.stati()[2], 'corso');
  assert.equal(w.run('strumentoInUso'), 'firmware');
  finisci(100);
  await quiete();
  assert.equal(w.stati()[2], 'fatto');
});

test('the waiting steps have a Cancel that ends the run; leaving step 2 and entering update mode later installs nothing', async () => {
  const uscite = [
    { nome: 'Cancel', passo: 'boot', esci: (w) => w.ctx.fwAnnulla() },
    { nome: 'Close', passo: 'boot', esci: (w) => w.ctx.chiudiFogli() },
    { nome: 'Cancel', passo: 'riavvia', esci: (w) => w.ctx.fwAnnulla() },
  ];
  for (const u of uscite) {
    const w = await wizard();
    const cosa = `${u.nome} in ${u.passo}`;
    if (u.passo === 'boot') await w.finoAlBoot();
    else await w.finoAlRiavvio();
    if (u.nome === 'Cancel') assert.equal(w.el('fwAnnulla').hidden, false, `${cosa}: Cancel shows`);
    u.esci(w);
    await quiete();
    const dopoLInstallazione = u.passo === 'riavvia';
    if (dopoLInstallazione) {
      // Starting over would skip the check: asked first, and told to go on,
      // the wizard closes as it would on Close.
      assert.equal(w.el('fwDomanda').hidden, false, `${cosa}: asked first`);
      assert.equal(w.run('strumentoInUso'), 'firmware', `${cosa}: the run goes on while asked`);
      w.interni('moduli/firmware.js').chiudiSenzaVerifica();
      await quiete();
    }
    assert.equal(w.run('strumentoInUso'), null, `${cosa}: the instrument is free for the poll`);
    assert.equal(w.run('FW.vigile'), null, cosa);
    const spediti = w.chiamate('firmware_spedisci').length;
    w.b.usb = 'aggiornamento';
    await w.passa(60000);
    assert.equal(w.chiamate('firmware_spedisci').length, spediti, `${cosa}: nothing installed`);
    if (u.nome === 'Cancel' && !dopoLInstallazione) {
      // back at the start, the sheet still open
      assert.equal(w.el('dim').hidden, false, cosa);
      assert.deepEqual(w.stati(), ['attesa', 'attesa', 'attesa', 'attesa', 'attesa'], cosa);
    } else {
      assert.equal(w.el('dim').hidden, true, cosa);
    }
  }
  // Nothing to cancel outside the waiting steps.
  const w = await wizard();
  await w.apri();
  assert.equal(w.el('fwAnnulla').hidden, true);
  await w.scegli('1.3.0');
  assert.equal(w.el('fwAnnulla').hidden, true);
});

test('an image saved with a warning says it beside the checks, and the run goes on', async () => {
  const avviso = 'The image is saved, but the folder /lib/x/firmware could not be flushed to disk (EIO).';
  const w = await wizard({ scarica: () => ({ ...scaricata('1.3.0'), avviso }) });
  await w.apri();
  await w.scegli('1.3.0');
  assert.equal(w.el('fwSceltaN').innerHTML, '<b>1.3.0</b> ready. Fingerprint matches, and the file itself checks out: '
    + '2 records, 160 blocks, 0x08020000–0x080403ED. <span class="fw-avviso">The image is saved, but the folder '
    + '/lib/x/firmware could not be flushed to disk (EIO).</span>');
  assert.equal(w.run('FW.scaricata').avviso, avviso);
});

test('back in update mode after the restart: the update did not take, and the same image goes in again', async () => {
  const w = await wizard();
  await w.finoAlRiavvio();
  await w.spegniEAccendi('aggiornamento');
  assert.equal(w.stati()[3], 'guasto');
  assert.equal(w.nota('riavvia'), NON_PRESO);
  assert.equal(w.run('FW.vigile'), null);
  await w.premi('Install again');
  assert.equal(w.stati()[2], 'fatto', w.nota('manda'));
  const spediti = w.chiamate('firmware_spedisci').map((c) => c[1].percorso);
  assert.deepEqual(spediti, [scaricata('1.3.0').percorso, scaricata('1.3.0').percorso]);
  await w.passa(900);
  assert.equal(w.stati()[3], 'corso');
  assert.equal(w.nota('riavvia'), 'Waiting for it to come back…');
  await w.spegniEAccendi('normale');
  await w.passa(1200);
  assert.equal(w.nota('riavvia'), '<b>Firmware 1.3.0 successfully installed.</b>');
  await w.passa(900);
  assert.deepEqual(w.stati(), ['fatto', 'fatto', 'fatto', 'fatto', 'fatto']);
  assert.equal(w.chiamate('copia_adesso').length, 1, 'one safety copy for the whole run');
  assert.equal(w.chiamate('firmware_verifica')[0][1].fotografia, 'copia-nuova');
  assert.equal(w.bottone(), 'Done');
  assert.equal(w.run('strumentoInUso'), null);
});

test('"Look again" after the port did not reopen looks at once, without another power cycle', async () => {
  const w = await wizard();
  await w.finoAlRiavvio();
  w.b.riconnetti = () => new Error('Permission denied (os error 13)');
  await w.spegniEAccendi('normale');
  await w.passa(1200 + 8 * 700);
  assert.equal(w.stati()[3], 'guasto');
  assert.equal(w.nota('riavvia'), '<b>Permission denied (os error 13)</b>');
  assert.equal(w.chiamate('firmware_riconnetti').length, 1 + 8);
  w.b.riconnetti = null;
  await w.premi('Look again');
  await w.passa(0);
  assert.equal(w.stati()[3], 'fatto', w.nota('riavvia'));
  assert.equal(w.nota('riavvia'), '<b>Firmware 1.3.0 successfully installed.</b>');
  await w.passa(900);
  assert.equal(w.stati()[4], 'fatto');
});

test('a missing TRIVO is said when the wizard opens, before any backup or update mode', async () => {
  const w = await wizard({ trivo: false });
  await w.apri();
  assert.equal(w.el('fwSceltaN').innerHTML, '<b class="rosso">Cannot find TRIVO.</b> It should sit next to this '
    + 'application, and without it the firmware cannot be installed from here.');
  assert.notEqual(w.el('fwLista').hidden, false);
  assert.equal(w.chiamate('firmware_disponibili').length, 0);
  assert.equal(w.bottone(), 'Try again');
  // put in place, it is found at the next look
  w.b.trivo = true;
  await w.premi('Try again');
  assert.equal(w.el('fwSceltaN').innerHTML, 'Choose which one to install. The newest is on top.');
  assert.equal(w.chiamate('copia_adesso').length, 0);
});

// What an earlier run left: the unit, and the image and copy it used.
function ricordi(extra = {}) {
  return new Map([
    ['unita', UID],
    ['firmware', JSON.stringify({
      serie: UID, scaricata: scaricata('1.3.0'), sha256: voce('1.3.0').sha256,
      fotografia: 'copia-vecchia', curvePrima: 'curve-vecchie', listePrima: 'liste-vecchie', ...extra,
    })],
  ]);
}

test('after a restart, an instrument left in update mode gets the checked image again and is verified against the copy', async () => {
  const w = await wizard({ usb: 'aggiornamento', dopo: '1.3.0', liste: 'liste-vecchie' }, ricordi());
  w.run('fwVersione = null');
  await w.apri();
  assert.match(w.el('fwStato').innerHTML, /^<b>This Quiverel is in update mode\.<\/b>/);
  assert.equal(w.el('fwSceltaN').innerHTML, 'The image of <b>1.3.0</b> checked for this Quiverel is still here, and so is '
    + 'the safety copy of 01-05-2025 10:00. Installing it finishes the update; then everything is compared with that copy.');
  assert.deepEqual(w.chiamate('firmware_immagine').map((c) => c[1]), [{ percorso: scaricata('1.3.0').percorso }]);
  assert.equal(w.chiamate('firmware_disponibili').length, 0, 'no catalogue needed');
  await w.premi('Install again');
  assert.deepEqual(w.stati().slice(0, 3), ['fatto', 'fatto', 'fatto']);
  assert.deepEqual(w.chiamate('firmware_spedisci').map((c) => c[1]), [{ percorso: scaricata('1.3.0').percorso }]);
  assert.equal(w.chiamate('copia_adesso').length, 0);
  await w.passa(900);
  await w.spegniEAccendi('normale');
  await w.passa(1200 + 900);
  assert.deepEqual(w.stati(), ['fatto', 'fatto', 'fatto', 'fatto', 'fatto'], w.nota('verifica'));
  assert.deepEqual(w.chiamate('firmware_verifica')[0][1],
    { fotografia: 'copia-vecchia', curvePrima: 'curve-vecchie', curveDopo: 'curve-prima' });
  assert.deepEqual(w.chiamate('firmware_liste').map((c) => c[1]), [{ fotografia: 'copia-vecchia-dopo' }]);
  assert.equal(w.nota('verifica'), '<b>500 unchanged</b>, nothing changed. The calibration curves are identical. '
    + 'The Set Lists are identical.');
  assert.equal(w.run('strumentoInUso'), null);
});

test('after a restart without a checked image, the wizard says how to get one and installs it once downloaded', async () => {
  const casi = [
    { nome: 'no run remembered', storage: new Map([['unita', UID]]) },
    { nome: 'the image is gone', storage: ricordi(), immagine: new Error('The image could not be read: No such file or directory (os error 2)') },
    { nome: 'another unit\'s run', storage: new Map([...ricordi({ serie: 'ALTRA' })].map(([k, v]) => [k, v])) },
  ];
  for (const c of casi) {
    const w = await wizard({ usb: 'aggiornamento', immagine: c.immagine ?? 160 }, c.storage);
    await w.apri();
    assert.match(w.el('fwStato').innerHTML, /No checked image for it is here\. Download one below: that needs the internet, not the instrument\./, c.nome);
    assert.equal(w.el('fwSceltaN').innerHTML, 'Choose which one to install. The newest is on top.', c.nome);
    await w.scegli('1.2.0');
    assert.deepEqual(w.stati().slice(0, 3), ['fatto', 'fatto', 'fatto'], c.nome);
    assert.deepEqual(w.chiamate('firmware_spedisci').map((x) => x[1].percorso), [scaricata('1.2.0').percorso], c.nome);
    assert.equal(w.chiamate('copia_adesso').length, 0, c.nome);
    await w.passa(900);
    await w.spegniEAccendi('normale');
    await w.passa(1200 + 900);
    assert.equal(w.stati()[4], 'fatto', c.nome);
    assert.equal(w.chiamate('firmware_verifica')[0][1].fotografia, 'copia-vecchia', `${c.nome}: the newest copy`);
  }
});

test('a step finds the instrument busy: it says so and leaves the other run its instrument', async () => {
  const w = await wizard();
  await w.apri();
  w.run('strumentoInUso = "lettura"');
  await w.scegli('1.3.0');
  assert.equal(w.stati()[0], 'guasto');
  assert.equal(w.nota('copia'), `<b>${OCCUPATO}</b>`);
  assert.equal(w.run('strumentoInUso'), 'lettura');
  assert.equal(w.chiamate('firmware_riconnetti').length, 0);
  w.run('strumentoInUso = null');
  await w.premi('Try again');
  assert.equal(w.stati()[0], 'fatto');
  assert.equal(w.run('strumentoInUso'), 'firmware', 'held between the steps');

  // A question the poll put to TRIVO is waited for, not refused.
  const q = await wizard();
  await q.apri();
  q.run('chiedendoVersione = true');
  await q.scegli('1.3.0');
  await q.passa(1000);
  assert.equal(q.stati()[0], 'corso');
  assert.equal(q.chiamate('firmware_riconnetti').length, 0);
  q.run('chiedendoVersione = false');
  await q.passa(100);
  assert.equal(q.stati()[0], 'fatto', q.nota('copia'));
});

// The stopped steps of the wizard, each with its text and way forward,
// and the instrument handed back to the poll.
test('every step that stops says why, offers its way forward and frees the instrument', async () => {
  const casi = [
    { nome: 'the port does not open for the copy', passo: 'copia', cambi: { riconnetti: () => new Error('no port') },
      nota: '<b>no port</b>', bottone: 'Try again' },
    { nome: 'the copy fails', passo: 'copia', cambi: { copia: () => new Error('the copy stopped at P120') },
      nota: '<b>the copy stopped at P120</b>', bottone: 'Try again' },
    { nome: 'another unit in update mode', passo: 'boot', usb: 'altra', bottone: 'Look again',
      nota: 'A Quiverel is in update mode, but its serial does not match the unit this started on. <b>Nothing was sent.</b> '
        + 'If two are plugged in, unplug the other one.' },
    { nome: 'TRIVO stops the installation', passo: 'manda', usb: 'aggiornamento', bottone: 'Try again',
      cambi: { spedisci: () => new Error('the update stopped at 40%.') }, nota: '<b>the update stopped at 40%.</b>' },
    { nome: 'the verification fails', passo: 'verifica', bottone: 'Try again',
      cambi: { verifica: () => new Error('Cannot find the safety copy taken before the update') },
      nota: '<b>Cannot find the safety copy taken before the update</b>' },
    { nome: 'the port does not reopen for the check', passo: 'verifica', bottone: 'Try again',
      // steps 1 and 4 open it; from step 5 on it fails
      cambi: { riconnetti: ((n) => () => (++n > 2 ? new Error('Device or resource busy (os error 16)') : null))(0) },
      nota: '<b>Device or resource busy (os error 16)</b>' },
  ];
  for (const c of casi) {
    const w = await wizard(c.cambi);
    await w.apri();
    await w.scegli('1.3.0');
    if (c.passo !== 'copia') await w.passa(900);
    if (c.usb) {
      w.b.usb = c.usb;
      await w.passa(250);
    }
    if (c.passo === 'manda') await w.passa(900);
    if (c.passo === 'verifica') {
      w.b.usb = 'aggiornamento';
      await w.passa(250 + 900 + 900);
      await w.spegniEAccendi('normale');
      await w.passa(1200 + 900 + 8 * 700);
    }
    const k = w.run(`fwIdx(${JSON.stringify(c.passo)})`);
    assert.equal(w.stati()[k], 'guasto', c.nome);
    assert.equal(w.nota(c.passo), c.nota, c.nome);
    assert.equal(w.bottone(), c.bottone, c.nome);
    assert.equal(w.run('strumentoInUso'), null, `${c.nome}: the poll has the instrument back`);
    assert.notEqual(w.el('lavoro').hidden, false, c.nome);
  }
});

test('a failed install gives its reason, then each line the tool printed on a line of its own', async () => {
  const testo = 'the update stopped at 40%. The instrument is still in the bootloader: hold transpose while powering '
    + 'it on and start again.\nOpening /dev/ttyACM0\n[ 30%] Writing\n\n[ 40%] Writing <block>';
  const w = await wizard({ spedisci: () => new Error(testo) });
  await w.apri();
  await w.scegli('1.3.0');
  await w.passa(900);
  w.b.usb = 'aggiornamento';
  await w.passa(250 + 900);
  assert.equal(w.stati()[2], 'guasto');
  assert.equal(w.nota('manda'), '<b>the update stopped at 40%. The instrument is still in the bootloader: hold transpose '
    + 'while powering it on and start again.</b><br><span class="fw-righe">Opening /dev/ttyACM0<br>[ 30%] Writing<br>'
    + '[ 40%] Writing &lt;block&gt;</span>');
  assert.equal(w.el('fwOraN').innerHTML, w.nota('manda'));
  // The estimate belonged to an install about to run.
  assert.equal(w.el('fwOraD').hidden, true);
});

// The question before closing claims the install only once the instrument
// is back and has named the image's version.
test('the question between the install and the check says only what is known of the install', async () => {
  const domanda = async (w) => {
    w.tasto('Escape');
    await quiete();
    assert.equal(w.el('fwDomanda').hidden, false);
    const t = w.el('fwDomandaT').innerHTML;
    w.interni('moduli/firmware.js').restaAperto();
    return t;
  };
  const coda = ', and step 5 has not compared every slot with the safety copy taken before the install. '
    + 'Closing now skips that check, and nothing runs it later.';
  const casi = [
    { nome: 'it answered the new version', dopo: '1.3.0', detto: 'Firmware 1.3.0 is installed' },
    { nome: 'it answered an older one', dopo: '1.2.0',
      detto: 'The image was sent and the Quiverel is back, but it has not confirmed the new version' },
    { nome: 'it did not answer', dopo: () => new Error('no answer'),
      detto: 'The image was sent and the Quiverel is back, but it has not confirmed the new version' },
  ];
  for (const c of casi) {
    const w = await wizard({ dopo: c.dopo, verifica: () => new Promise(() => {}) });
    await w.finoAlRiavvio();
    assert.equal(await domanda(w), '<b>Close without checking what changed?</b> The image was sent, but the Quiverel '
      + `has not come back from the update yet${coda}`, `${c.nome}: before it is back`);
    await w.spegniEAccendi('normale');
    await w.passa(1200 + 900);
    assert.deepEqual(w.stati().slice(3), ['fatto', 'corso'], c.nome);
    assert.equal(await domanda(w), `<b>Close without checking what changed?</b> ${c.detto}${coda}`, c.nome);
  }
});

test('step 4 waits 40 s before it says what to do, by what it saw', async () => {
  const casi = [
    { nome: 'never gone, restarts by itself', v: '1.3.0', via: false, nota: 'It has not come back yet. Turn the Quiverel off and on again.' },
    { nome: 'never gone, older image', v: '1.1.0', via: false, nota: 'Still waiting. If UP1, UP2, UP3 are done, turn the Quiverel off and on.' },
    { nome: 'gone, not back', v: '1.3.0', via: true, nota: 'It went away and has not come back. Turn the Quiverel on.' },
  ];
  for (const c of casi) {
    const w = await wizard({ catalogo: [voce('1.1.0'), voce('1.3.0')] });
    await w.finoAlRiavvio(c.v);
    if (c.via) w.b.usb = 'via';
    await w.passa(39000);
    assert.equal(w.nota('riavvia'), 'Waiting for it to come back…', c.nome);
    assert.equal(w.bottone(), null, c.nome);
    await w.passa(1000);
    assert.equal(w.nota('riavvia'), c.nota, c.nome);
    assert.equal(w.stati()[3], 'corso', c.nome);
    assert.equal(w.bottone(), 'Check again', c.nome);
    assert.equal(w.el('fwAnnulla').hidden, false, `${c.nome}: Cancel stays`);
  }
});

test('a run left while a command is on the cable gives the instrument back only once it answers', async () => {
  let finisci;
  const w = await wizard({ copia: () => new Promise((r) => { finisci = r; }) });
  await w.apri();
  await w.scegli('1.3.0');
  assert.equal(w.nota('copia'), 'Reading every program…');
  w.ctx.chiudiFogli();
  await quiete();
  assert.equal(w.run('strumentoInUso'), 'firmware', 'the copy still runs in the engine');
  // a new run meets the copy of the old one
  w.b.copia = { id: 'copia-2', posizioni: 500, quando: '02-05-2025 11:01' };
  await w.apri();
  await w.scegli('1.3.0');
  assert.equal(w.nota('copia'), `<b>${OCCUPATO}</b>`);
  finisci({ id: 'copia-1', posizioni: 500, quando: '02-05-2025 11:00' });
  await quiete();
  assert.equal(w.run('strumentoInUso'), null);
  assert.equal(w.stati()[0], 'guasto', 'the old answer lands nowhere');
  await w.premi('Try again');
  assert.equal(w.stati()[0], 'fatto');
  assert.equal(w.run('FW.fotografia'), 'copia-2');
});

test('the choice: every failure says the engine\'s words and leads back to the catalogue', async () => {
  const casi = [
    { nome: 'offline', cambi: { catalogo: () => new Error('The firmware list could not be reached: Could not resolve host: fw.narv.example') },
      nota: '<b class="rosso">The list of published firmware could not be reached.</b> Check that this computer is connected '
        + 'to the internet, and that no firewall or proxy keeps this app from it, then try again. Nothing was downloaded '
        + 'and the Quiverel was not touched.<br><span class="terzo">Could not resolve host: fw.narv.example</span>' },
    // An answer that came is no matter of the connection: the engine's words.
    { nome: 'the list too long', cambi: { catalogo: () => new Error('The firmware list could not be reached: the list is too long (over 1 MB)') },
      nota: '<b class="rosso">The firmware list could not be reached: the list is too long (over 1 MB)</b>' },
    { nome: 'an error page', cambi: { catalogo: () => new Error('the firmware list answered 503 <Service Unavailable>') },
      nota: '<b class="rosso">the firmware list answered 503 &lt;Service Unavailable&gt;</b>' },
    { nome: 'nothing published', cambi: { catalogo: [] }, nota: '<b class="rosso">No firmware has been published yet.</b>' },
  ];
  for (const c of casi) {
    const w = await wizard(c.cambi);
    await w.apri();
    assert.equal(w.el('fwSceltaN').innerHTML, c.nota, c.nome);
    assert.equal(w.bottone(), 'Try again', c.nome);
    delete w.b.catalogo;
    await w.premi('Try again');
    assert.equal(w.el('fwSceltaN').innerHTML, 'Choose which one to install. The newest is on top.', c.nome);
  }

  // The situation unknown: TRIVO counts as there, and no last image is named.
  const w = await wizard({ situazione: () => new Error('listing refused'),
    scarica: () => new Error('the fingerprint does not match. Expected 0000…, got 1234….') });
  await w.apri();
  assert.equal(w.el('fwStato').innerHTML, 'This Quiverel is running <b>1.2.0</b>.');
  assert.equal(w.run('FW.trivo'), true);
  // A download refused: its text, the list again but inert until "Try again".
  await w.scegli('1.3.0');
  assert.equal(w.el('fwSceltaN').innerHTML, '<b class="rosso">the fingerprint does not match. Expected 0000…, got 1234….</b>');
  assert.equal(w.el('fwLista').hidden, false);
  await w.scegli('1.3.0');
  assert.equal(w.chiamate('firmware_scarica').length, 1, 'the inert list started nothing');
  assert.equal(w.run('FW.scaricata'), null);
  await w.premi('Try again');
  assert.equal(w.chiamate('firmware_disponibili').length, 2);
  assert.deepEqual(w.stati(), ['attesa', 'attesa', 'attesa', 'attesa', 'attesa']);
});

test('what could not be read is said, and the run goes on without it', async () => {
  const casi = [
    { nome: 'calibrations unreadable before', cambi: { curve: () => new Error('no curve') },
      copia: '<b>500 programs</b> are safe. The calibrations could not be read (no curve), so step 5 will not be able to compare them.',
      verifica: { curvePrima: null }, liste: 0 },
    { nome: 'Set Lists unreadable before', cambi: { liste: () => new Error('TRIVO timed out') },
      copia: '<b>500 programs</b>, the calibrations. The Set Lists could not be read (TRIVO timed out), so step 5 will not '
        + 'compare them are safe (02-05-2025 11:00).', liste: 1 },
    { nome: 'version unknown', fw: null,
      copia: '<b>500 programs</b>, the calibrations. The firmware version is unknown, so the Set Lists were not read are safe '
        + '(02-05-2025 11:00).', liste: 0 },
    { nome: 'the version not answered', cambi: { dopo: () => new Error('no answer from TRIVO') },
      riavvia: '<b>The instrument did not answer which firmware it is running.</b><br>no answer from TRIVO'
        + '<br>Step 5 checks the Programs, which is the real verification.', liste: 1 },
    { nome: 'another version', cambi: { dopo: '1.2.0' },
      riavvia: '<b>Cannot verify firmware:</b> probably prior to version 1.1.5. Step 5 checks the Programs.',
      esito: '<b>500 unchanged</b>, nothing changed. The calibration curves are identical. The Set Lists are identical.', liste: 2 },
    { nome: 'calibrations and Set Lists unreadable after', dopoInstallazione: { curve: () => new Error('no curve'), liste: () => new Error('gone') },
      verifica: { curveDopo: null }, liste: 2,
      esito: '<b>500 unchanged</b>, nothing changed. The Set Lists could not be read back, so they were not compared.' },
  ];
  for (const c of casi) {
    const w = await wizard({ verifica: (a) => ({ identici: 500, diversi: 0, cambiati: [], voci_sistemate: 0,
      curve_uguali: a.curvePrima && a.curveDopo ? a.curvePrima === a.curveDopo : null }), ...c.cambi });
    w.b.risposte.firmware_verifica = (a) => w.b.verifica(a);
    if ('fw' in c) w.run(`fwVersione = ${JSON.stringify(c.fw)}`);
    await w.finoAlRiavvio();
    if (c.copia) assert.equal(w.nota('copia'), c.copia, c.nome);
    Object.assign(w.b, c.dopoInstallazione ?? {});
    await w.spegniEAccendi('normale');
    await w.passa(1200);
    if (c.riavvia) assert.equal(w.nota('riavvia'), c.riavvia, c.nome);
    assert.equal(w.stati()[3], 'fatto', c.nome);
    await w.passa(900);
    assert.equal(w.stati()[4], 'fatto', `${c.nome}: ${w.nota('verifica')}`);
    const argomenti = w.chiamate('firmware_verifica')[0][1];
    for (const [k, v] of Object.entries(c.verifica ?? {})) assert.equal(argomenti[k], v, `${c.nome}: ${k}`);
    if (c.esito) assert.equal(w.nota('verifica'), c.esito, c.nome);
    assert.equal(w.chiamate('firmware_liste').length, c.liste, `${c.nome}: Set List copies`);
  }
});

test('eight failed looks at the USB are said while the watch goes on, and a good one carries on', async () => {
  const w = await wizard();
  await w.finoAlBoot();
  w.b.situazione = () => new Error('udev is away');
  await w.passa(7 * 250);
  assert.equal(w.stati()[1], 'corso');
  assert.equal(w.nota('boot'), 'Watching the USB…');
  await w.passa(250);
  assert.equal(w.stati()[1], 'guasto');
  assert.equal(w.nota('boot'), '<b>The USB port cannot be read:</b> udev is away<br>Still trying.');
  assert.equal(w.el('fwAnnulla').hidden, false, 'still waiting: Cancel stays');
  w.b.situazione = null;
  await w.passa(250);
  assert.equal(w.stati()[1], 'corso');
  assert.equal(w.nota('boot'), 'Watching the USB…');
  w.b.usb = 'aggiornamento';
  await w.passa(250);
  assert.equal(w.stati()[1], 'fatto');
});

// A flow's sheet coming over the waiting wizard ends its run as Close does
// (after the install, once the user says so): the instrument goes back to
// the poll, and a board entering update mode afterwards gets nothing. The
// menu and the shortcuts open nothing over it: refused and said, the
// wizard and its run stay.
test('a sheet opened over the waiting wizard ends its run; the menu and shortcuts open none over it', async () => {
  const REFUSAL = 'That did not start: first answer or close what is on screen.';
  const vie = [
    { nome: 'About', apri: (w) => w.ctx.azione('info'), rifiutata: true },
    { nome: 'Backups', apri: (w) => w.ctx.azione('ripristina'), rifiutata: true },
    { nome: 'Ctrl+T', apri: (w) => w.tasto('t', { ctrlKey: true }), rifiutata: true },
    { nome: 'Ctrl+M', apri: (w) => w.tasto('m', { ctrlKey: true }), rifiutata: true },
    { nome: 'a result', apri: (w) => w.ctx.esito('Backup taken', '500 slots') },
  ];
  for (const passo of ['boot', 'riavvia']) {
    for (const v of vie) {
      const cosa = `${v.nome} over step ${passo}`;
      const w = await wizard();
      w.run(`LIMITI = { menu_prende_i_tasti: false, posizioni: 500, massimo: '499' }`);
      w.run(`righeQvr = [{ slot: 5, etichetta: 'P005', nome: 'Pad', bit: [], tags: [], stato: 'identico' }]; selezione = new Set([5]); ancora = 5;`);
      if (passo === 'boot') await w.finoAlBoot();
      else await w.finoAlRiavvio();
      assert.equal(w.run('strumentoInUso'), 'firmware', cosa);
      await v.apri(w);
      await quiete();
      if (v.rifiutata) {
        assert.equal(w.el('sheetFirmware').hidden, false, `${cosa}: the wizard stays`);
        for (const altro of ['sheetEsito', 'sheetCopie', 'sheetTag', 'sheetSposta']) {
          assert.equal(w.el(altro).hidden, true, `${cosa}: ${altro} did not open`);
        }
        assert.equal(w.el('fwDomanda').hidden, true, `${cosa}: nothing to ask`);
        assert.equal(w.el('rifiutoFoglio').textContent, REFUSAL, `${cosa}: said in the wizard`);
        assert.equal(w.el('rifiutoFoglio').hidden, false, `${cosa}: said in the wizard`);
        assert.equal(w.run('strumentoInUso'), 'firmware', `${cosa}: the run goes on`);
        assert.notEqual(w.run('FW.vigile'), null, cosa);
        continue;
      }
      if (passo === 'riavvia') {
        // After the install the check is still to run: asked first, and
        // told to close all the same, the wizard goes; the sheet then opens.
        assert.equal(w.el('fwDomanda').hidden, false, `${cosa}: asked first`);
        w.interni('moduli/firmware.js').chiudiSenzaVerifica();
        await v.apri(w);
        await quiete();
      }
      assert.equal(w.el('sheetFirmware').hidden, true, `${cosa}: the wizard is covered`);
      assert.equal(w.run('strumentoInUso'), null, `${cosa}: the instrument is back with the poll`);
      assert.equal(w.run('FW.vigile'), null, `${cosa}: no watch left`);
      const spediti = w.chiamate('firmware_spedisci').length;
      w.b.usb = 'via';
      await w.passa(1000);
      w.b.usb = 'aggiornamento';
      await w.passa(60000);
      assert.equal(w.chiamate('firmware_spedisci').length, spediti, `${cosa}: nothing installed`);
    }
  }
});

// Right after the install, the check against the safety copy is still to
// run: whatever would close or cover the wizard asks first, and the default
// keeps it open with the run going on.
test('leaving the wizard between the install and the check asks first, and by default stays', async () => {
  // About and Ctrl+T are refused before they could cover it: the wizard
  // stays without a question.
  const vie = [
    { nome: 'Escape', esci: (w) => w.tasto('Escape') },
    { nome: 'Close', esci: (w) => w.ctx.chiudiFogli() },
    { nome: 'About', esci: (w) => w.ctx.azione('info'), rifiutata: true },
    { nome: 'Ctrl+T', esci: (w) => w.tasto('t', { ctrlKey: true }), rifiutata: true },
    { nome: 'Cancel: start over', esci: (w) => w.interni('moduli/firmware.js').fwAnnulla() },
  ];
  const f = (w) => w.interni('moduli/firmware.js');
  for (const v of vie) {
    const w = await wizard();
    w.run(`LIMITI = { menu_prende_i_tasti: false, posizioni: 500, massimo: '499' }`);
    w.run(`righeQvr = [{ slot: 5, etichetta: 'P005', nome: 'Pad', bit: [], tags: [], stato: 'identico' }]; selezione = new Set([5]); ancora = 5;`);
    await w.finoAlRiavvio();
    for (let volta = 1; volta <= 2; volta++) {
      const cosa = `${v.nome}, ${volta}`;
      await v.esci(w);
      await quiete();
      assert.equal(w.el('sheetFirmware').hidden, false, `${cosa}: the wizard stays`);
      assert.equal(w.el('sheetTag').hidden, true, cosa);
      assert.equal(w.el('fwDomanda').hidden, v.rifiutata === true, `${cosa}: the question shows unless refused`);
      if (!v.rifiutata) assert.match(w.el('fwDomandaT').innerHTML, /^<b>Close without checking what changed\?<\/b> .*step 5 has not compared every slot with the safety copy taken before the install\./);
      assert.equal(w.run('strumentoInUso'), 'firmware', `${cosa}: the run goes on`);
      assert.notEqual(w.run('FW.vigile'), null, cosa);
    }
    assert.equal(w.el('sheetEsito').hidden, true, `${v.nome}: About did not open`);
    // The default: the question goes, and the check runs once the instrument is back.
    f(w).restaAperto();
    assert.equal(w.el('fwDomanda').hidden, true, v.nome);
    await w.spegniEAccendi('normale');
    await w.passa(1200 + 900);
    assert.deepEqual(w.stati(), ['fatto', 'fatto', 'fatto', 'fatto', 'fatto'], v.nome);
    assert.equal(w.chiamate('firmware_verifica').length, 1, `${v.nome}: the check ran`);
    // Once it has run, nothing is asked.
    w.tasto('Escape');
    await quiete();
    assert.equal(w.el('sheetFirmware').hidden, true, `${v.nome}: closes after the check`);
  }

  // Said to close all the same, it closes and the run ends.
  const w = await wizard();
  await w.finoAlRiavvio();
  w.tasto('Escape');
  await quiete();
  f(w).chiudiSenzaVerifica();
  await quiete();
  assert.equal(w.el('sheetFirmware').hidden, true);
  assert.equal(w.el('dim').hidden, true);
  assert.equal(w.run('strumentoInUso'), null);
  await w.spegniEAccendi('normale');
  await w.passa(60000);
  assert.equal(w.chiamate('firmware_verifica').length, 0);
  // Opened again, a new run asks nothing before its install.
  await w.apri();
  assert.equal(w.el('fwDomanda').hidden, true);
  w.tasto('Escape');
  await quiete();
  assert.equal(w.el('sheetFirmware').hidden, true);
});

// While TRIVO writes the image nothing opens over the wizard and no key
// reaches it: Escape, a shortcut and a menu action are held or refused,
// and the run shows its result where it was.
test('while TRIVO installs, Escape and every sheet are held off, and the run ends on screen', async () => {
  let finisci;
  const w = await wizard({ spedisci: () => new Promise((r) => { finisci = r; }) });
  w.run(`LIMITI = { menu_prende_i_tasti: false, posizioni: 500, massimo: '499' }`);
  w.run(`righeQvr = [{ slot: 5, etichetta: 'P005', nome: 'Pad', bit: [], tags: [], stato: 'identico' }]; selezione = new Set([5]); ancora = 5;`);
  await w.finoAlBoot();
  w.b.usb = 'aggiornamento';
  await w.passa(250 + 900);
  assert.equal(w.stati()[2], 'corso');
  assert.equal(w.el('lavoro').hidden, false);

  const esc = w.tasto('Escape');
  assert.equal(esc.defaultPrevented, true);
  w.tasto('Enter');
  w.tasto('t', { ctrlKey: true });
  await w.ctx.azione('info');
  w.ctx.chiudiFogli();
  await quiete();
  assert.equal(w.el('sheetFirmware').hidden, false, 'the wizard stays under the overlay');
  assert.equal(w.el('sheetTag').hidden, true);
  assert.equal(w.el('sheetEsito').hidden, true);
  assert.equal(w.chiamate('scheda_build').length, 0, 'About never started');
  assert.equal(w.run('avvisoPiede').html, 'That did not start: the work on screen has to finish first.');

  finisci(100);
  await quiete();
  assert.equal(w.el('lavoro').hidden, true);
  assert.equal(w.stati()[2], 'fatto');
  await w.passa(900);
  await w.spegniEAccendi('normale');
  await w.passa(1200 + 900);
  assert.deepEqual(w.stati(), ['fatto', 'fatto', 'fatto', 'fatto', 'fatto'], w.nota('verifica'));
  assert.equal(w.el('sheetFirmware').hidden, false, 'the result is on screen');
  assert.equal(w.bottone(), 'Done');
});

// Held moments of the installation: the step has begun before TRIVO takes
// the port (here a question of the poll's is still on the cable), TRIVO
// writes under the working overlay, and the step ends after TRIVO (the
// installed image being noted). Each way the user has of closing is
// refused there with the notice, and the notice goes with the step.
test('every gesture refused during the install is said, and the notice goes when the install ends', async () => {
  const NON_ADESSO = 'That did not start: the work on screen has to finish first.';
  const MOMENTI = [
    {
      nome: 'before TRIVO starts', lavoro: false,
      async prepara() {
        const w = await wizard({ usb: 'aggiornamento' }, ricordi());
        await w.apri();
        w.run('chiedendoVersione = true');
        await w.premi('Install again');
        assert.equal(w.chiamate('firmware_spedisci').length, 0);
        return { w, finisci: async () => { w.run('chiedendoVersione = false'); await w.passa(100); } };
      },
    },
    {
      nome: 'while TRIVO installs', lavoro: true,
      async prepara() {
        let fine;
        const w = await wizard({ spedisci: () => new Promise((r) => { fine = r; }) });
        await w.finoAlBoot();
        w.b.usb = 'aggiornamento';
        await w.passa(250 + 900);
        return { w, finisci: async () => { fine(100); await quiete(); } };
      },
    },
    {
      nome: 'after TRIVO ends', lavoro: false,
      async prepara() {
        let fine;
        const w = await wizard();
        w.b.risposte.firmware_annota = () => new Promise((r) => { fine = r; });
        await w.finoAlBoot();
        w.b.usb = 'aggiornamento';
        await w.passa(250 + 900);
        assert.equal(w.chiamate('firmware_spedisci').length, 1);
        return { w, finisci: async () => { fine('noted'); await quiete(); } };
      },
    },
  ];
  const GESTI = [
    { nome: 'Escape', fai: (w) => w.tasto('Escape') },
    {
      nome: 'Ctrl+T',
      fai: (w) => {
        w.run(`LIMITI = { menu_prende_i_tasti: false, posizioni: 500, massimo: '499' }`);
        w.tasto('t', { ctrlKey: true });
      },
    },
    // the wizard's Close, a Cancel and the dimmer all close this way
    { nome: 'Close', fai: (w) => w.ctx.chiudiOAvvisa(), sottoIlLavoro: false },
  ];
  for (const m of MOMENTI) {
    for (const g of GESTI.filter((x) => !m.lavoro || x.sottoIlLavoro !== false)) {
      const cosa = `${g.nome} ${m.nome}`;
      const { w, finisci } = await m.prepara();
      assert.equal(w.stati()[2], 'corso', cosa);
      assert.equal(w.el('lavoro').hidden, !m.lavoro, cosa);
      assert.equal(w.run('avvisoPiede'), null, cosa);
      g.fai(w);
      await quiete();
      assert.equal(w.el('sheetFirmware').hidden, false, `${cosa}: the wizard stays`);
      // Under the overlay, in the overlay and the footer; else in the wizard's sheet.
      const detto = () => (m.lavoro ? w.run('avvisoPiede')?.html ?? null
        : (w.el('rifiutoFoglio').hidden === false ? w.el('rifiutoFoglio').textContent : null));
      assert.equal(detto(), NON_ADESSO, `${cosa}: said`);
      if (!m.lavoro) assert.equal(w.run('avvisoPiede'), null, `${cosa}: not behind the sheet`);
      // the refusal goes with the step, not with the sheet
      await finisci();
      assert.equal(w.stati()[2], 'fatto', `${cosa}: ${w.nota('manda')}`);
      assert.equal(w.el('sheetFirmware').hidden, false, cosa);
      assert.equal(detto(), null, `${cosa}: the refusal went with the install`);
    }
  }
});

test('step 1 waits for the user to say which Quiverel this is; the recovery of a board in update mode does not', async () => {
  const perso = { uid: UID, unita: null, altre: [], registro_illeggibile: '/lib/unita.txt.illeggibile', cartelle: [] };
  const DIRE = 'Say which Quiverel this is first: click MISSING SERIAL, under its name.';
  const w = await wizard();
  w.ctx.UNITA = perso;
  await w.apri();
  await w.scegli('1.3.0');
  assert.equal(w.el('fwSceltaN').innerHTML, `<b class="rosso">${DIRE}</b>`);
  assert.deepEqual(w.stati(), ['attesa', 'attesa', 'attesa', 'attesa', 'attesa']);
  assert.equal(w.chiamate('firmware_scarica').length, 0, 'no image saved in a folder of its own');
  assert.equal(w.chiamate('firmware_riconnetti').length, 0);
  // Said which unit, the same list goes on.
  w.ctx.UNITA = null;
  await w.scegli('1.3.0');
  assert.equal(w.stati()[0], 'fatto', w.nota('copia'));

  // A step 1 tried again after the unit became a question asks it too.
  const t = await wizard({ copia: () => new Error('the copy stopped at P120') });
  await t.apri();
  await t.scegli('1.3.0');
  assert.equal(t.stati()[0], 'guasto');
  t.ctx.UNITA = perso;
  const prima = t.chiamate('firmware_riconnetti').length;
  await t.premi('Try again');
  assert.equal(t.nota('copia'), `<b>${DIRE}</b>`);
  assert.equal(t.chiamate('firmware_riconnetti').length, prima);
  assert.equal(t.run('strumentoInUso'), null);

  const r = await wizard({ usb: 'aggiornamento' }, ricordi());
  r.ctx.UNITA = perso;
  await r.apri();
  await r.premi('Install again');
  assert.equal(r.stati()[2], 'fatto', r.nota('manda'));
});

test('"Install again" only after an install was tried: a run left in update mode before its install offers "Install"', async () => {
  // The first program: step 2 sees the board enter update mode, and the
  // program ends before TRIVO is started.
  const storage = new Map([['unita', UID]]);
  const w = await wizard({ spedisci: () => new Promise(() => {}) }, storage);
  w.run(`unitaConosciuta = '${UID}'`);
  await w.finoAlBoot();
  assert.equal(JSON.parse(storage.get('firmware')).tentata, false);
  // The next program finds it in update mode.
  const r = await wizard({ usb: 'aggiornamento' }, storage);
  await r.apri();
  assert.match(r.el('fwSceltaN').innerHTML, /^The image of <b>1\.3\.0<\/b> checked for this Quiverel is still here/);
  assert.equal(r.bottone(), 'Install');
  await r.premi('Install');
  assert.equal(r.stati()[2], 'fatto', r.nota('manda'));
  assert.equal(JSON.parse(storage.get('firmware')).tentata, true);
  await r.passa(900);
  assert.equal(r.el('fwAnnulla').textContent, 'Cancel: back to Install again');
  // Left there, the next look offers it again as such.
  const t = await wizard({ usb: 'aggiornamento' }, storage);
  await t.apri();
  assert.equal(t.bottone(), 'Install again');
});

// The board found in update mode is one fact: the wizard's run keeps it as
// it learns more, and the main window behind it, which the poll no longer
// draws while the run holds the instrument, does not go on naming it.
test('while the wizard finishes an update, the main window behind it says so, not "in update mode"', async () => {
  const w = await wizard({ usb: 'aggiornamento' }, ricordi());
  w.run(`scollegato = true; inAggiornamento = 'mia'; errore = null;`);
  w.ctx.disegna();
  assert.equal(w.el('vuotaTitolo').textContent, 'Quiverel in update mode');
  await w.apri();
  assert.match(w.el('fwStato').innerHTML, /^<b>This Quiverel is in update mode\.<\/b>/);
  await w.premi('Install again');
  const sotto = () => [w.el('vuotaTitolo').textContent, w.el('cntQvr').textContent, w.el('unita').textContent];
  const finestra = ['Firmware update', 'firmware update', 'Updating the firmware'];
  assert.deepEqual(sotto(), finestra, 'step 3');
  assert.equal(w.el('btnFw').disabled, false, 'the wizard can be brought back');
  await w.passa(900);
  await w.spegniEAccendi('normale');
  await w.passa(1200);
  assert.equal(w.stati()[3], 'fatto', w.nota('riavvia'));
  assert.equal(w.run('inAggiornamento'), null, 'back in normal mode');
  assert.equal(w.el('fwStato').innerHTML, 'This Quiverel is running <b>1.3.0</b>.');
  assert.deepEqual(sotto(), finestra, 'step 4');
  assert.equal(w.el('btnFw').disabled, false);
  await w.passa(900);
  assert.equal(w.stati()[4], 'fatto', w.nota('verifica'));
  assert.equal(w.run('strumentoInUso'), null);
  assert.doesNotMatch(sotto().join('|'), /update mode/, 'step 5 done');
});

test('the recovery compares with a copy that can be read, and says when none can', async () => {
  const rotta = { id: 'copia-rotta', quando: '03-05-2025 12:00', danneggiata: 'it is not marked complete' };
  const vecchia = { id: 'copia-vecchia', quando: '01-05-2025 10:00', posizioni: 500 };
  const altra = { id: 'copia-altra', quando: '02-05-2025 10:00', posizioni: 500 };
  const casi = [
    { nome: 'the newest damaged', copie: [rotta, altra, vecchia], attesa: 'copia-vecchia', quando: '01-05-2025 10:00' },
    { nome: 'the run\'s own copy gone', copie: [rotta, altra], attesa: 'copia-altra', quando: '02-05-2025 10:00' },
    { nome: 'none readable', copie: [rotta], attesa: null },
  ];
  for (const c of casi) {
    const w = await wizard({ usb: 'aggiornamento', copie: c.copie }, ricordi());
    await w.apri();
    if (c.attesa) {
      assert.match(w.el('fwSceltaN').innerHTML, new RegExp(`the safety copy of ${c.quando}\\.`), c.nome);
    } else {
      assert.equal(w.el('fwSceltaN').innerHTML, 'The image of <b>1.3.0</b> checked for this Quiverel is still here. '
        + 'No copy of this Quiverel can be read, so there is nothing to compare with afterwards.', c.nome);
    }
    await w.premi('Install again');
    await w.passa(900);
    await w.spegniEAccendi('normale');
    await w.passa(1200 + 900);
    assert.equal(w.stati()[4], 'fatto', `${c.nome}: ${w.nota('verifica')}`);
    const verifiche = w.chiamate('firmware_verifica').map((x) => x[1].fotografia);
    assert.deepEqual(verifiche, c.attesa ? [c.attesa] : [], c.nome);
  }
});

test('the header follows the run, Cancel says where it leads, and a reading after the run is not drawn in it', async () => {
  const w = await wizard({ usb: 'aggiornamento' }, ricordi());
  await w.apri();
  assert.match(w.el('fwStato').innerHTML, /^<b>This Quiverel is in update mode\.<\/b>/);
  await w.premi('Install again');
  await w.passa(900);
  assert.equal(w.el('fwAnnulla').hidden, false);
  assert.equal(w.el('fwAnnulla').textContent, 'Cancel: back to Install again');
  w.b.usb = 'via';
  await w.passa(250);
  assert.equal(w.el('fwAnnulla').textContent, 'Cancel: back to the versions');
  w.b.usb = 'normale';
  await w.passa(250 + 1200 + 900);
  assert.equal(w.stati()[4], 'fatto', w.nota('verifica'));
  assert.equal(w.el('fwStato').innerHTML, 'This Quiverel is running <b>1.3.0</b>.');
  // The poll's automatic reading once the run has let go.
  assert.equal(w.ctx.fwAvanzamento({ fase: 'read', fatte: 17, totali: 500 }), false);
  assert.doesNotMatch(w.el('fwPassi').innerHTML, /passo-barra/);

  const n = await wizard();
  await n.finoAlBoot();
  assert.equal(n.el('fwAnnulla').textContent, 'Cancel: back to the versions');
});

test('another unit\'s board in update mode is explained, and nothing is offered to install on it', async () => {
  const w = await wizard({ usb: 'altra' }, new Map([['unita', UID]]));
  w.run(`unitaConosciuta = ${JSON.stringify(UID)}`);
  await w.apri();
  assert.match(w.el('fwStato').innerHTML, /^<b>A Quiverel in update mode is connected, but it is not the Quiverel last used here\.<\/b>/);
  assert.notEqual(w.el('fwLista').hidden, false);
  assert.equal(w.chiamate('firmware_disponibili').length, 0);
  assert.equal(w.bottone(), 'Look again');
  w.b.usb = 'normale';
  await w.premi('Look again');
  assert.equal(w.el('fwSceltaN').innerHTML, 'Choose which one to install. The newest is on top.');
});

// The program's own update downloads while the user goes on. It holds the
// instrument from its click, so the wizard opened meanwhile cannot begin its
// steps under it; its failure arriving while the wizard is open neither
// closes the wizard nor raises its question, and is shown once the wizard
// is closed.
test('a self-update failing while the wizard is open leaves the wizard alone, and is said after', async () => {
  const w = await wizard();
  let clic = null;
  w.el('installaAgg').addEventListener = (tipo, fn) => { if (tipo === 'click') clic = fn; };
  let rifiuta = null;
  w.b.risposte.installa_aggiornamento = () => new Promise((_, no) => { rifiuta = no; });
  w.ctx.proponiAggiornamento({ versione: '1.0.1', versione_attuale: '1.0.0', note: '' }, true);
  clic();
  await w.passa(10);
  await w.apri();
  await w.scegli('1.3.0');
  assert.notEqual(w.stati()[0], 'fatto', 'no backup is taken while the update holds the instrument');
  assert.equal(w.chiamate('copia_adesso').length, 0);
  rifiuta(new Error('the download stopped: connection reset').message);
  await w.passa(10);
  assert.equal(w.el('sheetFirmware').hidden, false, 'the wizard stays');
  assert.equal(w.el('sheetEsito').hidden, true);
  assert.equal(w.el('fwDomanda').hidden, true, 'no question was asked');
  w.ctx.chiudiFogli();
  await w.passa(10);
  assert.equal(w.el('sheetEsito').hidden, false);
  assert.equal(w.el('esitoTitolo').textContent, 'The update was not installed');
  assert.equal(w.el('esitoTesto').textContent, 'the download stopped: connection reset');
});

test('the window\'s close question over the wizard at step 2 answered Cancel keeps its run, and the wizard shows again', async () => {
  const w = await wizard();
  await w.finoAlBoot();
  w.run('bilancio = { da_scrivere: 1 }; listeDaScrivere = [];');
  const ch = w.interni('moduli/chiusura.js');
  const clic = {};
  for (const id of ['confNo', 'confSi']) w.el(id).addEventListener = (tipo, fn) => { clic[id] = fn; };
  const chiusura = ch.suChiusura();
  await quiete();
  assert.equal(w.el('sheetEsito').hidden, false);
  assert.equal(w.el('esitoTitolo').textContent, 'Close without writing?');
  clic.confNo();
  await chiusura;
  await quiete();
  assert.equal(w.el('sheetFirmware').hidden, false, 'the wizard shows again');
  assert.equal(w.run('strumentoInUso'), 'firmware', 'the run goes on');
  assert.notEqual(w.run('FW.vigile'), null);
  // The board entering update mode now goes on to the install, as step 2 asked.
  w.b.usb = 'aggiornamento';
  await w.passa(250 + 900);
  assert.equal(w.stati()[1], 'fatto', w.nota('boot'));
});

// The wizard's primary buttons as the keyboard code finds them: Keep it
// open while its question shows, then the step's own button while that
// shows; a click on either does what the page wired to it. Answers where
// the focus was last put.
function bottoniPrimari(w) {
  const fuoco = { su: null };
  const bottone = (id, visibile, clic) => Object.assign(new w.ctx.Element(), {
    id,
    disabled: false,
    dataset: w.el(id).dataset,
    closest: (sel) => (sel === '[hidden]' && !visibile() ? w.el('sheetFirmware') : null),
    getClientRects: () => (visibile() ? [{}] : []),
    click: clic,
  });
  const resta = bottone('fwResta', () => !w.el('fwDomanda').hidden, () => w.interni('moduli/firmware.js').restaAperto());
  const avanti = bottone('fwAvanti', () => !w.el('fwAvanti').hidden, () => w.run('FW.avanti')());
  w.el('sheetFirmware').querySelectorAll = (sel) => (sel === '.btn-p' ? [resta, avanti] : []);
  for (const id of ['fwResta', 'fwChiudi', 'fwAvanti']) w.el(id).focus = () => { fuoco.su = id; };
  return fuoco;
}

test('the question after Escape at step 4 goes when the board comes back still in update mode; the focus goes to Close, and Enter installs nothing', async () => {
  const w = await wizard();
  await w.finoAlRiavvio();
  const fuoco = bottoniPrimari(w);
  w.tasto('Escape');
  await quiete();
  assert.equal(w.el('fwDomanda').hidden, false);
  assert.equal(fuoco.su, 'fwResta', 'the question has the focus on Keep it open');
  await w.spegniEAccendi('aggiornamento');
  await w.passa(1000);
  assert.equal(w.stati()[3], 'guasto', w.nota('riavvia'));
  assert.equal(w.el('fwDomanda').hidden, true, 'nothing installed is left to check');
  assert.equal(w.bottone(), 'Install again');
  assert.equal(fuoco.su, 'fwChiudi', 'the focus it held goes to Close, not to the page');

  // An Enter with nothing focused presses no install.
  const ev = w.tasto('Enter', { target: null });
  assert.equal(ev.defaultPrevented, true, 'the key goes no further than the sheet');
  await w.passa(60000);
  assert.equal(w.chiamate('firmware_spedisci').length, 1, 'installed once only');
  assert.equal(w.stati()[3], 'guasto');
  // A click still installs again.
  await w.premi('Install again');
  assert.equal(w.chiamate('firmware_spedisci').length, 2);
});

test('the button that installs is never the Enter default, whichever step offers it', async () => {
  // The install itself failing offers to try it again.
  const w = await wizard({ spedisci: new Error('TRIVO stopped: port vanished') });
  await w.finoAlBoot();
  w.b.usb = 'aggiornamento';
  await w.passa(250 + 900);
  assert.equal(w.stati()[2], 'guasto', w.nota('manda'));
  assert.equal(w.bottone(), 'Try again');
  assert.equal(w.el('fwAvanti').dataset.senzaInvio, '1');
  bottoniPrimari(w);
  w.tasto('Enter', { target: null });
  await w.passa(5000);
  assert.equal(w.chiamate('firmware_spedisci').length, 1, 'no second install from Enter');
  // A step that installs nothing keeps its default.
  const v = await wizard({ copia: new Error('no reply') });
  await v.apri();
  await v.scegli('1.3.0');
  assert.equal(v.stati()[0], 'guasto');
  assert.equal(v.bottone(), 'Try again');
  assert.equal(v.el('fwAvanti').dataset.senzaInvio, undefined);
});

// A close of the window at step 4 waits on the wizard's question: the
// check run to its end goes on to the close; the board back still in
// update mode leaves its note on screen, and the window stays.
test('a close waiting on the wizard goes on once the update is checked, and is given up when the image did not take', async () => {
  for (const modo of ['normale', 'aggiornamento']) {
    const w = await wizard();
    w.b.risposte['shell://close'] = null;
    await w.finoAlRiavvio();
    w.run('bilancio = { da_scrivere: 0 }; listeDaScrivere = [];');
    await w.interni('moduli/chiusura.js').suChiusura();
    assert.equal(w.el('fwDomanda').hidden, false, `${modo}: the wizard asks first`);
    await w.spegniEAccendi(modo);
    await w.passa(5000);
    const risposte = w.chiamate('shell://close').map((c) => c[1].chiudi);
    assert.equal(w.run('chiusuraInAttesa'), null, modo);
    if (modo === 'normale') {
      assert.deepEqual(w.stati(), ['fatto', 'fatto', 'fatto', 'fatto', 'fatto'], w.nota('verifica'));
      assert.deepEqual(risposte, [false, true], 'checked: the window closes');
      continue;
    }
    assert.equal(w.nota('riavvia'), NON_PRESO);
    assert.deepEqual(risposte, [false], 'the image did not take: the window stays');
    assert.equal(w.el('sheetFirmware').hidden, false);
    // said in the wizard, which shows why
    assert.equal(w.el('chiusuraAttesa').hidden, true);
    assert.equal(w.el('rimastaFoglio').hidden, false);
    assert.equal(w.el('rimastaFoglio').textContent, 'The window stayed open so that you can see this.');
  }
});

test('an install that stopped leaves the board in update mode: the poll finds it so, and the wizard on screen says it too', async () => {
  const w = await wizard({ spedisci: new Error('the update stopped at 40%') });
  w.b.risposte.cerca = null;
  await w.finoAlBoot();
  w.b.usb = 'aggiornamento';
  await w.passa(250);
  await w.passa(900);
  assert.equal(w.stati()[2], 'guasto', w.nota('manda'));
  assert.equal(w.run('strumentoInUso'), null);
  assert.equal(w.el('sheetFirmware').hidden, false);
  await w.ctx.cercaStrumento();
  await quiete();
  assert.equal(w.run('inAggiornamento'), 'mia');
  assert.match(w.el('fwStato').innerHTML, /^<b>This Quiverel is in update mode\.<\/b>/);
  // Found again in normal mode, it says the version it runs.
  w.b.usb = 'normale';
  w.b.risposte.cerca = { porta: '/dev/ttyACM0', serie: UID, nome: 'Quiverel', versione_firmware: '1.2.0', versione_chiesta: true };
  await w.ctx.cercaStrumento();
  await quiete();
  assert.equal(w.run('inAggiornamento'), null);
  assert.match(w.el('fwStato').innerHTML, /^This Quiverel is running <b>1\.2\.0<\/b>\./);
});
