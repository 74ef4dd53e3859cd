// The task-id rule: a fresh upper-case UUID for a new card, an invalid id or a duplicate id.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { getSchema } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { EditorState } from '@tiptap/pm/state'
import { editorExtensions } from '../src/schema.js'
import { taskIdRepairs, applyTaskIdRepairs, isValidTaskId, newTaskId, touchesCards } from '../src/taskids.js'

const schema = getSchema(editorExtensions())
const UPPER_UUID = /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/
const A = '3F2504E0-4F89-41D3-9A0C-0305E82C3301'
const B = '9B7E1D52-6C3A-4F0E-8A21-5D4C3B2A1F00'

function card (taskId, title = 'Task') {
  const attrs = { checked: false }
  if (taskId !== undefined) attrs.taskId = taskId
  return {
    type: 'taskCard',
    attrs,
    content: [{ type: 'taskCardTitle', content: [{ type: 'text', text: title }] }, { type: 'taskCardDescription' }]
  }
}

function repaired (...cards) {
  const doc = Node.fromJSON(schema, { type: 'doc', content: cards })
  const state = EditorState.create({ schema, doc })
  const tr = applyTaskIdRepairs(state.tr, taskIdRepairs(state.doc))
  const ids = []
  tr.doc.descendants(node => { if (node.type.name === 'taskCard') ids.push(node.attrs.taskId) })
  return ids
}

test('new ids are upper-case version 4 UUIDs and differ', () => {
  const ids = new Set(Array.from({ length: 50 }, () => newTaskId()))
  assert.equal(ids.size, 50)
  for (const id of ids) assert.match(id, UPPER_UUID)
})

const cases = [
  { name: 'valid unique ids stay', cards: [card(A), card(B)], expect: [A, B] },
  { name: 'a new card without id gets one', cards: [card(A), card(undefined)], expect: [A, 'fresh'] },
  { name: 'an empty id is replaced', cards: [card('')], expect: ['fresh'] },
  { name: 'an id that is no UUID is replaced', cards: [card('task-1')], expect: ['fresh'] },
  { name: 'a braced UUID is replaced', cards: [card(`{${A}}`)], expect: ['fresh'] },
  { name: 'the second of two equal ids is replaced', cards: [card(A, 'one'), card(A, 'two')], expect: [A, 'fresh'] },
  { name: 'equal ids in other letter case count as duplicates', cards: [card(A), card(A.toLowerCase())], expect: [A, 'fresh'] },
  { name: 'a lower-case valid id stays', cards: [card(B.toLowerCase())], expect: [B.toLowerCase()] }
]

for (const c of cases) {
  test(`task ids: ${c.name}`, () => {
    const ids = repaired(...c.cards)
    assert.equal(ids.length, c.expect.length)
    ids.forEach((id, i) => {
      if (c.expect[i] === 'fresh') {
        assert.match(id, UPPER_UUID)
        assert.notEqual(id.toUpperCase(), A)
        assert.notEqual(id.toUpperCase(), B)
      } else {
        assert.equal(id, c.expect[i])
      }
    })
    assert.equal(new Set(ids.map(id => id.toUpperCase())).size, ids.length)
  })
}

test('cards nested in other blocks are covered', () => {
  const doc = Node.fromJSON(schema, { type: 'doc', content: [card(A), { type: 'blockquote', content: [card(A)] }] })
  const repairs = taskIdRepairs(doc)
  assert.equal(repairs.length, 1)
  assert.equal(doc.nodeAt(repairs[0].pos).attrs.taskId, A)
  assert.ok(isValidTaskId(repairs[0].taskId))
})

test('a document without problems needs no repair', () => {
  const doc = Node.fromJSON(schema, { type: 'doc', content: [card(A), card(B)] })
  assert.deepEqual(taskIdRepairs(doc), [])
})

// A long document of paragraphs with a card now and then.
function longState () {
  const content = []
  for (let i = 0; i < 400; ++i) {
    content.push({ type: 'paragraph', content: [{ type: 'text', text: `Paragraph ${i}` }] })
    if (i % 100 === 50) content.push(card(i === 50 ? A : newTaskId(), `Card ${i}`))
  }
  return EditorState.create({ schema, doc: Node.fromJSON(schema, { type: 'doc', content }) })
}

function textAt (doc, needle) {
  let found = null
  doc.descendants((node, pos) => {
    if (found === null && node.isText && node.text.startsWith(needle)) found = pos
    return found === null
  })
  return found
}

function cardAt (doc, index) {
  const cards = []
  doc.forEach((node, offset) => { if (node.type.name === 'taskCard') cards.push(offset) })
  return cards[index]
}

const touches = [
  { name: 'typing into a paragraph', cards: false, edit: s => s.tr.insertText('x', textAt(s.doc, 'Paragraph 200') + 3) },
  { name: 'a paragraph split', cards: false, edit: s => s.tr.split(textAt(s.doc, 'Paragraph 300') + 4) },
  { name: 'a paragraph deleted', cards: false, edit: s => s.tr.delete(textAt(s.doc, 'Paragraph 10') - 1, textAt(s.doc, 'Paragraph 11') - 1) },
  { name: 'typing into a card title', cards: true, edit: s => s.tr.insertText('x', textAt(s.doc, 'Card 150') + 2) },
  { name: 'typing at the start of the paragraph after a card', cards: false, edit: s => s.tr.insertText('x', textAt(s.doc, 'Paragraph 51')) },
  { name: 'a card pasted', cards: true, edit: s => s.tr.insert(textAt(s.doc, 'Paragraph 120') - 1, Node.fromJSON(schema, card(A))) },
  { name: "a card's id set", cards: true, edit: s => s.tr.setNodeAttribute(cardAt(s.doc, 2), 'taskId', A) },
  { name: 'a card checked', cards: true, edit: s => s.tr.setNodeAttribute(cardAt(s.doc, 1), 'checked', true) },
  { name: 'no change to the document', cards: false, edit: s => s.tr.setMeta('x', 1) }
]

for (const row of touches) {
  test(`only an edit at a card looks at the cards: ${row.name}`, () => {
    const state = longState()
    const tr = row.edit(state)
    assert.equal(touchesCards([tr]), row.cards)
    // What it finds, when it looks, is what a walk of the whole document finds.
    const after = state.apply(tr)
    if (row.cards && /pasted|id set/.test(row.name)) assert.equal(taskIdRepairs(after.doc).length, 1)
  })
}
