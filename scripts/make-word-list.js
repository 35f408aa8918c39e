// Makes the word source list (one word a line, in the order words are to be offered) from the
// SCOWL dictionaries and the SUBTLEX spoken-English word counts.
//
//   node make-word-list.js SUBTLEX_JSON DICTIONARY... > words.txt
//
// Each word gets an estimate of how often it is spoken:
// - a plain word takes the count of its case-folded form; where the dictionary has both a lower
//   case and a capitalised form, the form the spoken data shows most often takes the count and
//   the other a tenth of it;
// - a contraction or possessive X'Y is split in the spoken data as X + Y: the count of Y is shared
//   among the dictionary's contractions with that ending in proportion to the counts of their X,
//   and no contraction is given more than the count of its own X.
// Words the format cannot hold are left out (only letters, at most one apostrophe within the last
// three characters, 1 to 16 letters), and so is clutter that only lengthens the lists: single
// letters other than a and I, rarely spoken two- and three-letter words and abbreviations,
// capitalised variants that the spoken data does not support, and possessives of abbreviations.
'use strict'
const fs = require('fs')

const [subtlexPath, ...dictionaries] = process.argv.slice(2)
if (!subtlexPath || dictionaries.length === 0) {
  console.error('usage: make-word-list.js SUBTLEX_JSON DICTIONARY...')
  process.exit(2)
}

// Spoken counts by case-folded word, with the form shown most often.
const spoken = new Map()
for (const {word, count} of JSON.parse(fs.readFileSync(subtlexPath, 'utf8'))) {
  const key = word.toLowerCase()
  if (!spoken.has(key)) spoken.set(key, {count, form: word})
}
const spokenCount = (w) => (spoken.get(w.toLowerCase()) || {count: 0}).count
const spokenCapitalised = (w) => {
  const s = spoken.get(w.toLowerCase())
  return s ? /^[A-Z]/.test(s.form) : false
}

// What the word file format can hold.
function encodable(w) {
  const l = w.length
  let at = -1
  if (l >= 3) {
    for (const i of [l - 3, l - 2, l - 1]) if (w[i] === "'") { at = i; break }
  } else if (l === 2) {
    at = w.indexOf("'")
  }
  const letters = at >= 0 ? w.slice(0, at) + w.slice(at + 1) : w
  return /^[A-Za-z]{1,16}$/.test(letters)
}

const words = new Set()
for (const path of dictionaries)
  for (const line of fs.readFileSync(path, 'utf8').split('\n')) {
    const w = line.trim()
    if (w && encodable(w)) words.add(w)
  }

const isUpper = (c) => c >= 'A' && c <= 'Z'
const capitalCount = (w) => [...w].filter(isUpper).length

// Contractions and possessives: X'Y split as prefix and ending.
function split(w) {
  const at = w.indexOf("'")
  if (at < 0) return null
  return {prefix: w.slice(0, at), ending: w.slice(at + 1)}
}
const folded = new Set([...words].map((w) => w.toLowerCase()))
// Per ending: the prefixes that are words of their own ("can" of "can't") and those that are not
// ("didn" of "didn't"). A prefix that is no word takes its whole count; the rest of the ending's
// count is shared among the others in proportion to their counts.
const endings = new Map()
for (const w of words) {
  const s = split(w)
  if (!s || !s.prefix) continue
  const key = s.ending.toLowerCase()
  if (!endings.has(key)) endings.set(key, {pure: 0, mixed: 0})
  const e = endings.get(key)
  const p = s.prefix.toLowerCase()
  if (folded.has(p)) e.mixed += spokenCount(p)
  else e.pure += spokenCount(p)
}
const contractionEstimates = new Map()
function contractionEstimate(w) {
  if (contractionEstimates.has(w)) return contractionEstimates.get(w)
  const s = split(w)
  let result = 0
  if (s && s.prefix) {
    const p = s.prefix.toLowerCase()
    const e = endings.get(s.ending.toLowerCase())
    const prefixCount = spokenCount(p)
    const endingCount = spokenCount(s.ending)
    if (endingCount === 0) result = prefixCount / 100
    else if (!folded.has(p)) result = Math.min(prefixCount, endingCount)
    else if (e.mixed > 0)
      result = Math.min(prefixCount, (Math.max(0, endingCount - e.pure) * prefixCount) / e.mixed)
  }
  contractionEstimates.set(w, result)
  return result
}
// What the spoken count of a word owes to contractions that were split into it.
const owed = new Map()
for (const w of words) {
  const s = split(w)
  if (!s || !s.prefix) continue
  const c = contractionEstimate(w)
  for (const part of [s.prefix.toLowerCase(), s.ending.toLowerCase()])
    owed.set(part, (owed.get(part) || 0) + c)
}
const ownCount = (w) => Math.max(0, spokenCount(w) - (owed.get(w.toLowerCase()) || 0))

const variants = new Map()
for (const w of words) {
  const key = w.toLowerCase()
  if (!variants.has(key)) variants.set(key, new Set())
  variants.get(key).add(w)
}
const lowerForm = (w) => (variants.get(w.toLowerCase()) || new Set()).has(w.toLowerCase())
const hasOtherForm = (w) => [...(variants.get(w.toLowerCase()) || [])].some((v) => v !== w)

// Of the forms of one folded word, the one the spoken data stands for: the form it shows, or
// (its forms being lower case or with a capital first letter) the closest form the dictionary has.
function spokenForm(w) {
  const forms = [...(variants.get(w.toLowerCase()) || [])]
  const s = spoken.get(w.toLowerCase())
  if (!s) return w.toLowerCase()
  if (forms.includes(s.form)) return s.form
  const wanted = /^[A-Z]/.test(s.form)
  // A capital first letter in the spoken data may only start a sentence: it stands for a form
  // with just that capital, else for the lower-case form rather than an abbreviation.
  const fitting = forms.filter((f) => (wanted ? isUpper(f[0]) && capitalCount(f) === 1 : !capitalCount(f)))
  const plain = forms.filter((f) => !capitalCount(f))
  const pool = fitting.length ? fitting : plain.length ? plain : forms
  pool.sort((a, b) => capitalCount(a) - capitalCount(b) || (a < b ? -1 : 1))
  return pool[0]
}

function plainEstimate(w) {
  const count = ownCount(w)
  if (count === 0) return 0
  const s = spoken.get(w.toLowerCase())
  // Heard only in lower case: a capitalised form is another word (an element, a state).
  if (capitalCount(w) > 0 && s && s.form === s.form.toLowerCase()) return count / 10
  if (!hasOtherForm(w)) return count
  return spokenForm(w) === w ? count : count / 10
}

function estimate(w) {
  const s = split(w)
  if (!s) return plainEstimate(w)
  return contractionEstimate(w)
}

// Clutter.
function clutter(w, count) {
  const s = split(w)
  const letters = w.replace("'", '')
  if (letters.length === 1) return !(w === 'a' || w === 'I')
  const hasCapital = capitalCount(w) > 0
  if (s && s.prefix && capitalCount(s.prefix) >= 2 && s.prefix === s.prefix.toUpperCase())
    return true  // possessive of an abbreviation
  if (s && s.prefix.replace(/[^A-Za-z]/g, '').length <= 1 &&
      (s.prefix !== 'I' || s.ending.toLowerCase() === 's'))
    return true
  // A capitalised variant of a word whose spoken form is another of its forms.
  const base = s ? s.prefix : w
  if (hasCapital && w !== 'I' && hasOtherForm(base) && spokenForm(base) !== base) return true
  // Subtitle text often has l for I: "ls" for "Is", "ln" for "In".
  if (letters.length <= 3 && w[0] === 'l' && folded.has('i' + w.slice(1)) &&
      spokenCount('i' + w.slice(1)) > spokenCount(w))
    return true
  if (letters.length === 2 && capitalCount(w) === 2) return count < 5000
  if (letters.length === 2) return hasCapital ? count < 2000 : count < 300
  if (letters.length === 3) return hasCapital ? count < 500 : count < 30
  if (capitalCount(w) >= 2 && count === 0) return true
  return false
}

const scored = []
for (const w of words) {
  const count = estimate(w)
  if (clutter(w, count)) continue
  scored.push({w, count})
}
// Most spoken first; words never heard in the spoken data after all others, lower case before
// capitalised, then in alphabetical order, so the list is the same on every run.
scored.sort((a, b) =>
  b.count - a.count ||
  capitalCount(a.w) - capitalCount(b.w) ||
  (a.w < b.w ? -1 : a.w > b.w ? 1 : 0))
process.stdout.write(scored.map((x) => x.w).join('\n') + '\n')
