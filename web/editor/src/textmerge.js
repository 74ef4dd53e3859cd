// A change made elsewhere to a text that was typed into meanwhile: each side's change is one edit
// of the common earlier text, and both are kept.

function isHighSurrogate (code) { return code >= 0xd800 && code <= 0xdbff }
function isLowSurrogate (code) { return code >= 0xdc00 && code <= 0xdfff }

// The one edit that turns a into b: the longest common start and end are kept (a surrogate pair
// is never split), the middle of a (from, to) is replaced by insert.
export function textEdit (a, b) {
  const shorter = Math.min(a.length, b.length)
  let start = 0
  while (start < shorter && a.charCodeAt(start) === b.charCodeAt(start)) start += 1
  if (start > 0 && isHighSurrogate(a.charCodeAt(start - 1))) start -= 1
  let end = 0
  while (end < shorter - start && a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)) end += 1
  if (end > 0 && isLowSurrogate(a.charCodeAt(a.length - end))) end -= 1
  return { from: start, to: a.length - end, insert: b.slice(start, b.length - end) }
}

function isEmpty (edit) { return edit.from === edit.to && edit.insert === '' }

// The edits of `current` (ordered, not overlapping) that bring in the change from `base` to
// `wanted`, keeping what changed from `base` to `current`. Where both changed the same stretch of
// `base`, the wanted text goes in and nothing of the current text goes out; the wanted text goes
// before what was typed where both start at the same place.
export function mergedEdits (base, current, wanted) {
  const theirs = textEdit(base, wanted)
  if (isEmpty(theirs)) return []
  const mine = textEdit(base, current)
  // The same change made here already.
  if (mine.from === theirs.from && mine.to === theirs.to && mine.insert === theirs.insert) return []
  if (isEmpty(mine) || theirs.to <= mine.from) return [theirs]
  const shift = current.length - base.length
  if (theirs.from >= mine.to) return [{ from: theirs.from + shift, to: theirs.to + shift, insert: theirs.insert }]
  // Overlapping: of the stretch the wanted text replaces, only what lies outside the typed one goes.
  const edits = []
  if (theirs.from <= mine.from) {
    edits.push({ from: theirs.from, to: mine.from, insert: theirs.insert })
    if (theirs.to > mine.to) edits.push({ from: mine.to + shift, to: theirs.to + shift, insert: '' })
  } else {
    edits.push({ from: mine.to + shift, to: Math.max(theirs.to, mine.to) + shift, insert: theirs.insert })
  }
  return edits.filter(edit => !isEmpty(edit))
}

// The text with the edits made.
export function applyEdits (text, edits) {
  let result = text
  for (let i = edits.length - 1; i >= 0; i -= 1) {
    const { from, to, insert } = edits[i]
    result = result.slice(0, from) + insert + result.slice(to)
  }
  return result
}
