// The README's table of names whose words point at another module: each
// name is where the table says, so that looking one up leads to its module.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const UI = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const README = fs.readFileSync(path.join(UI, '..', 'README.md'), 'utf8');
const MODULI = path.join(UI, 'moduli');

// The rows of the table that follows "Some names hold a word": [names, module].
function righe() {
  const inizio = README.indexOf('Some names hold a word of another module');
  assert.ok(inizio >= 0, 'the README has the table');
  const fine = README.indexOf('Verbs recur with one meaning', inizio);
  return README.slice(inizio, fine).split('\n')
    .map((r) => r.trim())
    .filter((r) => r.startsWith('| `'))
    .map((r) => {
      const celle = r.split('|').map((c) => c.trim());
      const nomi = [...celle[1].matchAll(/`(\w+)`/g)].map((m) => m[1]);
      return [nomi, /`([\w.]+)`/.exec(celle[3])[1]];
    });
}

const dichiarato = (testo, nome) => new RegExp(`^(?:export\\s+)?(?:async\\s+)?(?:function\\*?|const|let|class)\\s+${nome}\\b`, 'm').test(testo);

test('each name of the README table is in the module it names', () => {
  const stato = fs.readFileSync(path.join(MODULI, 'stato.js'), 'utf8');
  const tabella = righe();
  assert.ok(tabella.length >= 10);
  for (const [nomi, modulo] of tabella) {
    const testo = fs.readFileSync(path.join(MODULI, modulo), 'utf8');
    for (const nome of nomi) {
      // A field of the page state: declared in stato.js, written by the module.
      const campo = new RegExp(`^\\s+${nome}:`, 'm').test(stato);
      const ok = campo ? new RegExp(`stato\\.${nome}\\s*=[^=]`).test(testo) : dichiarato(testo, nome);
      assert.ok(ok, `${nome} is not ${campo ? 'written' : 'declared'} in ${modulo}`);
    }
  }
});
