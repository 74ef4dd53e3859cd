// A task record's new texts written into its card while the card was typed into: both stand.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { getSchema } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { EditorState } from '@tiptap/pm/state'
import { editorExtensions } from '../src/schema.js'
import { cardTextEdits } from '../src/taskcard.js'
import { applyEdits, mergedEdits, textEdit } from '../src/textmerge.js'

const rows = [
  // name, base, current (typed into meanwhile), wanted (the record's change), result
  ['nothing typed: the change as it is', 't3', 't3', 't3 sheet', 't3 sheet'],
  ['no change: the typing stays', 't3', 't3itor', 't3', 't3itor'],
  ['both at the end: the change goes before the typing', 't3', 't3 itor', 't3 sheet', 't3 sheet itor'],
  ['typed at the start, changed at the end', 'call Ana', 'Please call Ana', 'call Ana today', 'Please call Ana today'],
  ['changed at the start, typed at the end', 'call Ana', 'call Ana today', 'Call Ana', 'Call Ana today'],
  ['a word replaced before the typing', 'buy red paint', 'buy red paint now', 'buy blue paint', 'buy blue paint now'],
  ['a word replaced where it was typed into', 'abc', 'aYc', 'aXc', 'aXYc'],
  ['a deletion around the typing keeps only the typing', 'one two three', 'one twoX three', 'one', 'oneX'],
  ['the change already made', 't3', 't3 sheet', 't3 sheet', 't3 sheet'],
  ['emptied by the change, typed meanwhile', 'old', 'old new', '', ' new'],
  ['a surrogate pair is never split', 'a😀', 'a😀!', 'a😁', 'a😁!']
]

for (const [name, base, current, wanted, result] of rows) {
  test(`merged edits: ${name}`, () => {
    const edits = mergedEdits(base, current, wanted)
    assert.equal(applyEdits(current, edits), result)
    for (let i = 1; i < edits.length; i += 1) assert.ok(edits[i - 1].to <= edits[i].from)
  })
}

test('the one edit between two texts keeps their common start and end', () => {
  assert.deepEqual(textEdit('t3 sheet', 't3 sheetitor'), { from: 8, to: 8, insert: 'itor' })
  assert.deepEqual(textEdit('same', 'same'), { from: 4, to: 4, insert: '' })
  assert.deepEqual(textEdit('aaa', 'aa'), { from: 2, to: 3, insert: '' })
  assert.deepEqual(textEdit('😀', '😁'), { from: 0, to: 2, insert: '😁' })
})

const schema = getSchema(editorExtensions())
const TASK = '3F2504E0-4F89-41D3-9A0C-0305E82C3301'
const run = (text, marks) => (marks ? { type: 'text', text, marks } : { type: 'text', text })
const part = (type, content) => (content.length > 0 ? { type, content } : { type })

function cardDoc (title, description) {
  return Node.fromJSON(schema, {
    type: 'doc',
    content: [
      { type: 'paragraph', content: [run('Plan')] },
      { type: 'taskCard', attrs: { checked: false, taskId: TASK }, content: [part('taskCardTitle', title), part('taskCardDescription', description)] }
    ]
  })
}

function written (doc, ...args) {
  const state = EditorState.create({ schema, doc })
  const edits = cardTextEdits(doc, ...args)
  const tr = state.tr
  for (const { from, to, insert } of edits) {
    if (insert === '') tr.delete(from, to)
    else tr.insertText(insert, from, to)
  }
  let card = null
  tr.doc.descendants(node => { if (node.type.name === 'taskCard') card = node; return card === null })
  return { title: card.child(0), description: card.child(1), paragraph: tr.doc.child(0).textContent }
}

test('the card takes the record change and keeps what was typed into it', () => {
  const doc = cardDoc([run('Call Ana')], [run('Ask about paper itor')])
  const result = written(doc, TASK.toLowerCase(), 'Call Ana', 'Ask about paper sheet', 'Call Ana', 'Ask about paper')
  assert.equal(result.title.textContent, 'Call Ana')
  assert.equal(result.description.textContent, 'Ask about paper sheet itor')
  assert.equal(result.paragraph, 'Plan')
})

test('both parts changed: each from its own base', () => {
  const doc = cardDoc([run('Call Ana now')], [run('x')])
  const result = written(doc, TASK, 'Call Bo', 'xy', 'Call Ana', 'x')
  assert.equal(result.title.textContent, 'Call Bo now')
  assert.equal(result.description.textContent, 'xy')
})

test('without a base the card text is changed as little as needed, its marks kept', () => {
  const doc = cardDoc([run('Call '), run('Ana', [{ type: 'bold' }])], [])
  const result = written(doc, TASK, 'Call Ana!', 'notes')
  assert.equal(result.title.textContent, 'Call Ana!')
  assert.deepEqual(result.title.child(1).marks.map(m => m.type.name), ['bold'])
  assert.equal(result.description.textContent, 'notes')
})

test('an empty title leaves the title alone; an unknown card gives nothing', () => {
  const doc = cardDoc([run('Call Ana')], [run('old')])
  const result = written(doc, TASK, '', '', null, null)
  assert.equal(result.title.textContent, 'Call Ana')
  assert.equal(result.description.textContent, '')
  assert.equal(cardTextEdits(doc, '0A0B0C0D-0000-4000-8000-00000000ABCD', 'x', ''), null)
})

test('a line break in the part stays whole', () => {
  const doc = cardDoc([run('a'), { type: 'hardBreak' }, run('b')], [])
  const result = written(doc, TASK, 'ab!', '', 'ab', '')
  assert.equal(result.title.textContent, 'ab!')
  assert.equal(result.title.childCount, 3)
})
