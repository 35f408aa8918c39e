// Writes the six novels of Jane Austen (public domain) from the R data package of Debian's
// r-cran-janeaustenr as plain text files, one per novel, into a folder:
//   node quality-text.js Rdata.rdb OUTPUT_DIRECTORY
// The package's data file is a run of zlib streams, each a serialised character vector (R's XDR
// format): one line of a novel per element.
'use strict'
const fs = require('fs')
const zlib = require('zlib')
const [rdb, outDir] = process.argv.slice(2)
const data = fs.readFileSync(rdb)
const names = ['emma', 'mansfield-park', 'northanger-abbey', 'persuasion', 'pride-and-prejudice',
  'sense-and-sensibility']
let at = 0
let book = 0
while (at + 4 < data.length && book < names.length) {
  const rest = data.subarray(at + 4)
  const raw = zlib.inflateSync(rest, {info: true})
  const used = raw.engine.bytesWritten
  const bytes = raw.buffer
  // The vector of strings: type 16 (STRSXP), its length, then CHARSXPs of flags, length, bytes.
  let p = bytes.indexOf(Buffer.from([0, 0, 0, 16]))
  const count = bytes.readUInt32BE(p + 4)
  p += 8
  const lines = []
  for (let i = 0; i < count; i++) {
    const length = bytes.readInt32BE(p + 4)
    p += 8
    if (length < 0) { lines.push(''); continue }
    lines.push(bytes.toString('utf8', p, p + length))
    p += length
  }
  fs.writeFileSync(`${outDir}/${names[book]}.txt`, lines.join('\n') + '\n')
  book++
  at += 4 + used
}
console.log(`quality-text: ${book} novels in ${outDir}`)
