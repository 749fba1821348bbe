// The first start's folder choice, through the window, when someone has put
// something at the name of the probe that proves the folder writable: a
// link to a file of the user's, or a named pipe. The choice is made, the
// window stays alive, the user's file keeps its bytes, and what stood at the
// name is still there as it was.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver/lib/by.js';
import {
  PROGRAMMA, attendi, avvia, cartellaLibreria, cartellaFoto, cartellaTemporanea, nellaPagina,
} from './aiuti.mjs';

const FOTO = cartellaFoto();
const MIO = 'my notes, not to be touched\n';

const casi = [
  {
    cosa: 'a link to a file of the user\'s',
    metti: (nome, casa) => {
      fs.writeFileSync(path.join(casa, 'notes.txt'), MIO);
      fs.symlinkSync(path.join(casa, 'notes.txt'), nome);
    },
    resta: (nome, casa) => {
      assert.equal(fs.readlinkSync(nome), path.join(casa, 'notes.txt'));
      assert.equal(fs.readFileSync(path.join(casa, 'notes.txt'), 'utf8'), MIO);
    },
  },
  {
    cosa: 'a named pipe',
    metti: (nome) => execFileSync('mkfifo', [nome]),
    resta: (nome) => assert.ok(fs.lstatSync(nome).isFIFO()),
  },
];

for (const [i, c] of casi.entries()) {
  test(`the first start's folder choice passes over ${c.cosa} at the probe's name`, async () => {
    const casa = cartellaTemporanea();
    const lavoro = path.join(casa, 'Documents', 'Narv', 'Quiverel Librarian', 'programs');
    const prova = path.join(lavoro, 'Exports', '.quiverel-prova');
    fs.mkdirSync(path.dirname(prova), { recursive: true });
    c.metti(prova, casa);
    const run = await avvia(PROGRAMMA, casa);
    try {
      const d = run.driver;
      const js = (codice) => nellaPagina(d, codice);
      const visibile = (id) => js(`return !document.getElementById("${id}").hidden;`);
      await d.manage().window().setRect({ width: 1180, height: 760 });
      await attendi(() => visibile('sheetCartella'), 30000, 'the working-folder sheet');
      assert.equal(await js('return document.getElementById("cartellaVia").value;'), lavoro);
      await d.findElement(By.id('cartellaOk')).click();
      // The window answers: the sheet closes on the choice made.
      await attendi(async () => !(await visibile('sheetCartella')), 30000, 'the sheet to close');
      assert.equal(await visibile('cartellaErrore'), false);
      fs.writeFileSync(path.join(FOTO, `cartella-piantata-${i + 1}.png`), await d.takeScreenshot(), 'base64');

      c.resta(prova, casa);
      assert.deepEqual(fs.readdirSync(path.join(lavoro, 'Exports')), ['.quiverel-prova']);
      assert.equal(fs.readFileSync(path.join(cartellaLibreria(casa), 'impostazioni.txt'), 'utf8'),
        `quiverel-impostazioni 1\ncartella ${lavoro}\n`);
      await d.close();
      assert.equal((await run.esito()).status, 0);
    } finally {
      await run.fine();
    }
  });
}
