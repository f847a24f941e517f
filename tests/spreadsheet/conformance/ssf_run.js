// Renders every line of a kestrane-numfmt input file with the SSF library:
// one output line per input line, "text<TAB>" or "!ERROR<TAB>message".
'use strict';
const fs = require('fs');
const SSF = require(process.argv[2]);
const lines = fs.readFileSync(process.argv[3], 'utf8').split('\n');
if (lines.length && lines[lines.length - 1] === '') lines.pop();
const out = [];
for (const line of lines) {
  const [code, kind, value, d1904] = line.split('\t');
  let fmt = code === '' ? 'General' : code;
  if (/^#\d+$/.test(code)) fmt = parseInt(code.slice(1), 10);
  let v;
  if (kind === 'n') v = parseFloat(value);
  else if (kind === 'b') v = value === '1';
  else v = value;
  try {
    out.push(String(SSF.format(fmt, v, { date1904: d1904 === '1' })).replace(/[\t\n]/g, ' ') + '\t');
  } catch (e) {
    out.push('!ERROR\t' + String(e.message || e).replace(/[\t\n]/g, ' '));
  }
}
fs.writeFileSync(process.argv[4], out.join('\n') + '\n');
