// An edit inside one top-level block brings the shared document up to date through that block alone,
// and the shared document ends up as the editor's, whichever way it went.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { getSchema } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { EditorState, TextSelection } from '@tiptap/pm/state'
import * as Y from 'yjs'
import { updateYFragment, yXmlFragmentToProsemirrorJSON } from '@tiptap/y-tiptap'
import { editorExtensions } from '../src/schema.js'

const { updateChangedBlock } = await import('../src/session.js')

const schema = getSchema(editorExtensions({ collaborative: true }))
const ID = '6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F'
const BLOCKS = 300
const para = t => ({ type: 'paragraph', content: [{ type: 'text', text: t }] })
const card = { type: 'taskCard', attrs: { checked: false, taskId: ID }, content: [{ type: 'taskCardTitle', content: [{ type: 'text', text: 'A card' }] }, { type: 'taskCardDescription' }] }

function documentJson () {
  const content = []
  for (let i = 0; i < BLOCKS; ++i) content.push(para(`Paragraph ${i} of the document`))
  content.splice(150, 0, card)
  return { type: 'doc', content }
}

// A shared document in step with the editor's, as the binding keeps it, with its lookups counted.
function bound () {
  const ydoc = new Y.Doc()
  const fragment = ydoc.getXmlFragment('default')
  const map = new Map()
  const looked = { count: 0 }
  const mapping = {
    get: k => { looked.count += 1; return map.get(k) },
    set: (k, v) => map.set(k, v),
    delete: k => map.delete(k),
    has: k => map.has(k)
  }
  const binding = { doc: ydoc, type: fragment, mapping, isOMark: new Map(), hasSharedContent: false }
  const doc = Node.fromJSON(schema, documentJson())
  ydoc.transact(() => updateYFragment(ydoc, fragment, doc, binding))
  return { binding, ydoc, fragment, looked, state: EditorState.create({ schema, doc }) }
}

const at = (doc, needle) => {
  let found = null
  doc.descendants((node, pos) => {
    if (found === null && node.isText && node.text.includes(needle)) found = pos + node.text.indexOf(needle)
    return found === null
  })
  return found
}

const edits = [
  { name: 'a letter typed into a paragraph', one: true, edit: s => s.tr.insertText('x', at(s.doc, 'Paragraph 200') + 4) },
  { name: 'a word typed at the end', one: true, edit: s => s.tr.insertText(' more', s.doc.content.size - 1) },
  { name: 'a letter deleted', one: true, edit: s => s.tr.delete(at(s.doc, 'Paragraph 20 ') + 1, at(s.doc, 'Paragraph 20 ') + 2) },
  { name: 'bold over a word', one: true, edit: s => s.tr.addMark(at(s.doc, 'Paragraph 7 '), at(s.doc, 'Paragraph 7 ') + 9, schema.marks.bold.create()) },
  { name: 'typing into a card title', one: true, edit: s => s.tr.insertText('!', at(s.doc, 'A card') + 6) },
  { name: 'a card checked', one: true, edit: s => { let p = null; s.doc.forEach((n, o) => { if (n.type.name === 'taskCard') p = o }); return s.tr.setNodeAttribute(p, 'checked', true) } },
  { name: 'a paragraph split', one: false, edit: s => s.tr.split(at(s.doc, 'Paragraph 99 ') + 5) },
  { name: 'two paragraphs joined', one: false, edit: s => s.tr.delete(at(s.doc, 'Paragraph 50 ') + 28, at(s.doc, 'Paragraph 51 ')) },
  { name: 'two paragraphs edited at once', one: false, edit: s => { const tr = s.tr.insertText('a', at(s.doc, 'Paragraph 10 ')); return tr.insertText('b', tr.mapping.map(at(s.doc, 'Paragraph 250 '))) } },
  { name: 'a paragraph turned into a heading', one: false, edit: s => s.tr.setBlockType(at(s.doc, 'Paragraph 30 '), at(s.doc, 'Paragraph 30 '), schema.nodes.heading, { level: 2 }) }
]

for (const row of edits) {
  test(`the shared document follows: ${row.name}`, () => {
    const { binding, ydoc, fragment, looked, state } = bound()
    const next = state.apply(row.edit(state))
    looked.count = 0
    let fast = false
    ydoc.transact(() => {
      fast = updateChangedBlock(binding, next.doc)
      if (!fast) updateYFragment(ydoc, fragment, next.doc, binding)
    })
    assert.equal(fast, row.one)
    assert.deepEqual(Node.fromJSON(schema, yXmlFragmentToProsemirrorJSON(fragment)).toJSON(), next.doc.toJSON())
    // Within one block the work is that block's, not the document's.
    if (row.one) assert.ok(looked.count < 20, `looked up ${looked.count} elements`)
  })
}

test('a transaction that left the document as it was costs nothing', () => {
  const { binding, ydoc, looked, state } = bound()
  const next = state.apply(state.tr.setSelection(TextSelection.create(state.doc, 5)))
  looked.count = 0
  let updates = 0
  ydoc.on('update', () => { updates += 1 })
  let fast = false
  ydoc.transact(() => { fast = updateChangedBlock(binding, next.doc) })
  assert.equal(fast, true)
  assert.ok(looked.count < 5, `looked up ${looked.count} elements`)
  assert.equal(updates, 0)
})

test('a whole-document comparison looks at every block (what the one-block way avoids)', () => {
  const { binding, ydoc, fragment, looked, state } = bound()
  const next = state.apply(state.tr.insertText('x', at(state.doc, 'Paragraph 200') + 4))
  looked.count = 0
  ydoc.transact(() => updateYFragment(ydoc, fragment, next.doc, binding))
  assert.ok(looked.count > BLOCKS, `looked up ${looked.count} elements`)
})

test('after a change the binding did not see, the one-block way steps aside', () => {
  const { binding, ydoc, fragment, state } = bound()
  // Another client's edit changed a block under the binding: its mapping no longer holds that node.
  const second = fragment.get(1)
  binding.mapping.delete(second)
  const next = state.apply(state.tr.insertText('x', at(state.doc, 'Paragraph 1 ') + 3))
  let fast = true
  ydoc.transact(() => { fast = updateChangedBlock(binding, next.doc) })
  assert.equal(fast, false)
})
