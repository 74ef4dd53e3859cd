// A task card or prompt snippet inserted over selected text carries that text; nothing selected is lost.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { getSchema } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { AllSelection, EditorState, TextSelection } from '@tiptap/pm/state'
import { editorExtensions } from '../src/schema.js'
import { replaceSelectionWithBlock } from '../src/selectionblock.js'
import { promptSnippetFrom } from '../src/snippet.js'
import { taskCardFrom } from '../src/taskcard.js'

const schema = getSchema(editorExtensions())
const ID = '6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F'
const text = (t, marks) => (marks ? { type: 'text', text: t, marks } : { type: 'text', text: t })
const para = (...content) => ({ type: 'paragraph', content })
const card = (title, description) => ({
  type: 'taskCard',
  attrs: { checked: false, taskId: ID },
  content: [{ type: 'taskCardTitle', content: [text(title)] }, { type: 'taskCardDescription', content: [text(description)] }]
})

const blocks = {
  card: runs => taskCardFrom(schema, ID, runs),
  snippet: runs => promptSnippetFrom(schema, ID, runs)
}

// The position in the document of the nth character of its text (blocks joined with nothing).
function positionOf (doc, offset) {
  let found = null
  let seen = 0
  doc.descendants((node, pos) => {
    if (found !== null) return false
    if (node.isText) {
      if (offset <= seen + node.text.length) found = pos + offset - seen
      seen += node.text.length
    }
    return found === null
  })
  return found
}

// The state of `content` with the characters [from, to) of its text selected.
function selected (content, from, to) {
  const doc = Node.fromJSON(schema, { type: 'doc', content })
  const state = EditorState.create({ schema, doc })
  return state.apply(state.tr.setSelection(TextSelection.create(doc, positionOf(doc, from), positionOf(doc, to))))
}

// The command's transaction: the selection's text in the block, else the block at the caret.
function insert (state, kind) {
  const tr = state.tr
  if (!replaceSelectionWithBlock(tr, blocks[kind])) tr.replaceSelectionWith(blocks[kind]([]))
  return tr.doc
}

function blockOf (doc, kind) {
  let found = null
  doc.descendants(node => {
    if (found === null && node.type.name === (kind === 'card' ? 'taskCard' : 'promptSnippet')) found = node
    return found === null
  })
  return found
}

const twoParagraphs = [para(text('Hello world')), para(text('Second line'))]
const rows = [
  { name: 'no selection', content: twoParagraphs, from: 5, to: 5, card: ['', ''], snippet: '' },
  { name: 'a word', content: twoParagraphs, from: 6, to: 11, card: ['world', ''], snippet: 'world' },
  { name: 'a whole paragraph', content: twoParagraphs, from: 0, to: 11, card: ['Hello world', ''], snippet: 'Hello world' },
  { name: 'across two paragraphs', content: twoParagraphs, from: 6, to: 17, card: ['world', 'Second'], snippet: 'world\nSecond' },
  {
    name: 'a word in bold keeps its mark in the title',
    content: [para(text('Plan '), text('launch', [{ type: 'bold' }]))],
    from: 5,
    to: 11,
    card: ['launch', ''],
    snippet: 'launch'
  }
]

for (const kind of ['card', 'snippet']) {
  for (const row of rows) {
    test(`${kind}: ${row.name}`, () => {
      const state = selected(row.content, row.from, row.to)
      const doc = insert(state, kind)
      const block = blockOf(doc, kind)
      assert.ok(block, 'the block is in the document')
      if (kind === 'card') {
        assert.deepEqual([block.child(0).textContent, block.child(1).textContent], row.card)
      } else {
        assert.equal(block.textContent, row.snippet)
      }
      // Every character is still there, in order: the block's line breaks join what was two blocks.
      assert.equal(doc.textContent.replaceAll('\n', ''), state.doc.textContent)
      doc.check()
    })
  }
}

test('card: the bold of a selected word stays in the title', () => {
  const doc = insert(selected([para(text('Plan '), text('launch', [{ type: 'bold' }]))], 5, 11), 'card')
  const title = blockOf(doc, 'card').child(0)
  assert.deepEqual(title.firstChild.marks.map(m => m.type.name), ['bold'])
})

test('a selection holding a card keeps it and puts the new block after it', () => {
  for (const kind of ['card', 'snippet']) {
    const content = [para(text('Before')), card('Old task', 'notes'), para(text('After'))]
    const state = selected(content, 2, 21)
    const doc = insert(state, kind)
    assert.equal(doc.textContent, state.doc.textContent)
    const names = []
    doc.forEach(node => names.push(node.type.name))
    assert.deepEqual(names, ['paragraph', 'taskCard', 'paragraph', kind === 'card' ? 'taskCard' : 'promptSnippet'])
  }
})

test('everything selected becomes one card, the document keeps its text', () => {
  const doc = Node.fromJSON(schema, { type: 'doc', content: twoParagraphs })
  const base = EditorState.create({ schema, doc })
  const state = base.apply(base.tr.setSelection(new AllSelection(doc)))
  const result = insert(state, 'card')
  const block = blockOf(result, 'card')
  assert.deepEqual([block.child(0).textContent, block.child(1).textContent], ['Hello world', 'Second line'])
  assert.equal(result.textContent.replaceAll('\n', ''), doc.textContent)
})

test('a selection of only the break between two paragraphs deletes nothing', () => {
  const state = selected(twoParagraphs, 11, 11)
  const from = state.selection.from
  const across = state.apply(state.tr.setSelection(TextSelection.create(state.doc, from, from + 2)))
  const tr = across.tr
  assert.equal(replaceSelectionWithBlock(tr, blocks.card), false)
  assert.equal(tr.doc.childCount, 2)
  assert.ok(tr.selection.empty)
})
