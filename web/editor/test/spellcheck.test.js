// Spell marks follow an edit by marking again only the text blocks it touched, and the checker asks
// only for the words of what changed.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { getSchema } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { EditorState, TextSelection } from '@tiptap/pm/state'
import { editorExtensions } from '../src/schema.js'
import { SpellChecker, spellCheckPlugin, spellKey } from '../src/spellcheck.js'

const schema = getSchema(editorExtensions())
const ID = '6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F'
const text = (t, marks) => (marks ? { type: 'text', text: t, marks } : { type: 'text', text: t })
const para = t => ({ type: 'paragraph', content: t === '' ? [] : [text(t)] })
const BLOCKS = 400
const line = i => `Line ${i} has teh wrod and some right words, a code ${i % 7 === 0 ? 'teh' : 'fine'} here`

function documentJson () {
  const content = []
  for (let i = 0; i < BLOCKS; ++i) content.push(para(line(i)))
  content.splice(10, 0, { type: 'codeBlock', content: [text('teh wrod in code')] })
  content.splice(20, 0, para(''))
  content.splice(30, 0, { type: 'paragraph', content: [text('teh', [{ type: 'code' }]), text(' wrod')] })
  return { type: 'doc', content }
}

// A checker that knows "teh" and "wrod" are misspelled, on one document, as the page has it.
function bench () {
  const posted = []
  const checker = new SpellChecker(m => posted.push(m))
  checker.enabled = true
  for (const w of ['teh', 'wrod', 'zzq']) checker.results.set(w, { misspelled: true, suggestions: null })
  const doc = Node.fromJSON(schema, documentJson())
  const view = {
    dispatched: 0,
    state: EditorState.create({ schema, doc, plugins: [spellCheckPlugin(checker)] }),
    dispatch (tr) { this.dispatched++; this.state = this.state.apply(tr) }
  }
  checker.views.add(view)
  return { checker, view, posted }
}

function marksOf (set, doc) {
  return set.find(0, doc.content.size).map(d => `${d.from}-${d.to}:${doc.textBetween(d.from, d.to)}`).sort()
}

// Position of the first occurrence of a string in the document's text nodes, after the nth block.
function find (doc, needle, afterBlock = 0) {
  let found = null
  doc.forEach((block, offset, index) => {
    if (found !== null || index < afterBlock) return
    block.descendants((node, pos) => {
      if (found === null && node.isText && node.text.includes(needle)) found = offset + 1 + pos + node.text.indexOf(needle)
      return found === null
    })
  })
  assert.notEqual(found, null, needle)
  return found
}

const card = title => schema.nodeFromJSON({
  type: 'taskCard',
  attrs: { checked: false, taskId: ID },
  content: [{ type: 'taskCardTitle', content: [text(title)] }, { type: 'taskCardDescription', content: [] }]
})

const edits = [
  { name: 'a letter typed into a marked word', local: true, edit: s => s.tr.insertText('x', find(s.doc, 'teh', 200) + 3) },
  { name: 'a marked word typed', local: true, edit: s => s.tr.insertText(' teh', find(s.doc, 'right', 150)) },
  { name: 'a paragraph split inside a marked word', local: true, edit: s => s.tr.split(find(s.doc, 'teh', 120) + 1) },
  { name: 'two paragraphs joined across a mark', local: true, edit: s => s.tr.delete(find(s.doc, 'here', 90) + 2, find(s.doc, 'teh', 92) + 1) },
  { name: 'an edit in the code block', local: true, edit: s => s.tr.insertText('teh ', find(s.doc, 'in code')) },
  { name: 'text typed into the empty paragraph', local: true, edit: s => s.tr.insertText('wrod teh', positionOfBlock(s.doc, 20) + 1) },
  { name: 'three paragraphs pasted', local: true, edit: s => s.tr.insert(positionOfBlock(s.doc, 300), [para('teh one'), para('two wrod'), para('three')].map(j => schema.nodeFromJSON(j))) },
  { name: 'a task card inserted', local: true, edit: s => s.tr.insert(positionOfBlock(s.doc, 250), card('Fix teh wrod')) },
  { name: 'two edits far apart in one transaction', local: true, edit: s => { const tr = s.tr.insertText('teh ', find(s.doc, 'right', 5)); return tr.insertText('wrod ', tr.mapping.map(find(s.doc, 'right', 380))) } },
  { name: 'the whole document replaced', local: false, edit: s => s.tr.replaceWith(0, s.doc.content.size, [para('teh new'), para('wrod')].map(j => schema.nodeFromJSON(j))) }
]

function positionOfBlock (doc, index) {
  let pos = 0
  for (let i = 0; i < index; ++i) pos += doc.child(i).nodeSize
  return pos
}

for (const row of edits) {
  test(`marks after an edit equal marks made afresh: ${row.name}`, () => {
    const { checker, view } = bench()
    const size = view.state.doc.textContent.length
    checker.scanned = 0
    const next = view.state.apply(row.edit(view.state))
    const incremental = marksOf(spellKey.getState(next).decorations, next.doc)
    if (row.local) assert.ok(checker.scanned < size / 20, `looked at ${checker.scanned} of ${size} characters`)
    assert.deepEqual(incremental, marksOf(checker.decorations(next.doc), next.doc))
    assert.ok(incremental.length > 0)
  })
}

test('the checker asks for the words of what changed only', () => {
  const { checker, view, posted } = bench()
  checker.requestChecks()
  assert.equal(posted.length, 1)
  assert.deepEqual(new Set(posted[0].words), new Set(['Line', 'has', 'and', 'some', 'right', 'words', 'a', 'code', 'fine', 'here']))
  assert.equal(posted[0].suggestions, false)
  const size = view.state.doc.textContent.length

  // Typing a new word into one paragraph: only that paragraph is looked at, only the new word asked.
  view.dispatch(view.state.tr.insertText('quixotic ', find(view.state.doc, 'right', 200)))
  checker.scanned = 0
  checker.requestChecks()
  assert.ok(checker.scanned < 200, `looked at ${checker.scanned} characters`)
  assert.deepEqual(posted[1].words, ['quixotic'])

  // Nothing changed since: nothing is looked at, nothing asked.
  checker.scanned = 0
  checker.requestChecks()
  assert.equal(checker.scanned, 0)
  assert.equal(posted.length, 2)

  // Another language: every word again.
  checker.setLanguage('de_DE')
  clearTimeout(checker.timer)
  checker.timer = null
  checker.scanned = 0
  checker.requestChecks()
  assert.ok(checker.scanned > size * 0.9, `looked at ${checker.scanned} of ${size}`)
  assert.ok(posted.at(-1).words.includes('quixotic'))
})

test('an answer that changes no mark does not mark the document again', () => {
  const { checker, view } = bench()
  const before = view.dispatched
  checker.receive([{ word: 'right', misspelled: false }, { word: 'teh', misspelled: true }])
  assert.equal(view.dispatched, before)
  checker.receive([{ word: 'some', misspelled: true }])
  assert.equal(view.dispatched, before + 1)
  assert.ok(marksOf(spellKey.getState(view.state).decorations, view.state.doc).some(m => m.endsWith(':some')))
  checker.receive([{ word: 'teh', misspelled: false }])
  assert.ok(!marksOf(spellKey.getState(view.state).decorations, view.state.doc).some(m => m.endsWith(':teh')))
})

test('marking again what is marked as before keeps the marks as they were', () => {
  const { checker, view, posted } = bench()
  checker.requestChecks()
  checker.receive(posted[0].words.map(word => ({ word, misspelled: false })))
  // A letter typed into a marked block's right word: its marks only move.
  const before = spellKey.getState(view.state).decorations
  const tr = view.state.tr.insertText('x', find(view.state.doc, 'right', 200))
  const typed = view.state.apply(tr)
  assert.deepEqual(marksOf(spellKey.getState(typed).decorations, typed.doc), marksOf(before.map(tr.mapping, typed.doc), typed.doc))
  // An answer for the words asked that changes no mark leaves the very same set: nothing to draw.
  view.dispatch(view.state.tr.insertText('quixotic ', find(view.state.doc, 'right', 100)))
  checker.requestChecks()
  const asked = spellKey.getState(view.state).decorations
  checker.receive(posted.at(-1).words.map(word => ({ word, misspelled: false })))
  assert.deepEqual(spellKey.getState(view.state).awaiting, [])
  assert.equal(spellKey.getState(view.state).decorations, asked)
})

test('the answer for words typed marks again only the blocks they were asked from', () => {
  const { checker, view, posted } = bench()
  checker.requestChecks()
  checker.receive(posted[0].words.map(word => ({ word, misspelled: false })))
  assert.deepEqual(spellKey.getState(view.state).awaiting, [])
  const size = view.state.doc.textContent.length

  view.dispatch(view.state.tr.insertText('quixotic ', find(view.state.doc, 'right', 200)))
  checker.requestChecks()
  assert.deepEqual(posted.at(-1).words, ['quixotic'])
  checker.scanned = 0
  checker.receive([{ word: 'quixotic', misspelled: true }])
  assert.ok(checker.scanned < 200, `looked at ${checker.scanned} of ${size} characters`)
  const marks = marksOf(spellKey.getState(view.state).decorations, view.state.doc)
  assert.ok(marks.some(m => m.endsWith(':quixotic')))
  assert.deepEqual(marks, marksOf(checker.decorations(view.state.doc), view.state.doc))
  assert.deepEqual(spellKey.getState(view.state).awaiting, [])

  // Typed again elsewhere while its answer is out: both places are marked when it comes.
  view.dispatch(view.state.tr.insertText('zymurgy ', find(view.state.doc, 'right', 100)))
  checker.requestChecks()
  view.dispatch(view.state.tr.insertText('zymurgy ', find(view.state.doc, 'right', 300)))
  checker.requestChecks()
  assert.equal(posted.at(-1).words.join(), 'zymurgy')
  checker.receive([{ word: 'zymurgy', misspelled: true }])
  assert.equal(marksOf(spellKey.getState(view.state).decorations, view.state.doc).filter(m => m.endsWith(':zymurgy')).length, 2)
})
