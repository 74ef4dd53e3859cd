// The selection as shared-document positions, found from the top-level block it is in: the same
// positions as the collaboration binding's walk from the first block, at every place of a document.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { getSchema } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { EditorState, NodeSelection, TextSelection } from '@tiptap/pm/state'
import * as Y from 'yjs'
import { absolutePositionToRelativePosition, getRelativeSelection, updateYFragment } from '@tiptap/y-tiptap'
import { editorExtensions } from '../src/schema.js'
import { relativePosition, relativeSelection } from '../src/sharedselection.js'

const schema = getSchema(editorExtensions({ collaborative: true }))
const ID = '6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F'
const text = t => [{ type: 'text', text: t }]
const para = t => (t === '' ? { type: 'paragraph' } : { type: 'paragraph', content: text(t) })
const blocks = [
  { type: 'heading', attrs: { level: 1 }, content: text('Title') },
  para('First paragraph'),
  para(''),
  { type: 'bulletList', content: [{ type: 'listItem', content: [para('one'), { type: 'bulletList', content: [{ type: 'listItem', content: [para('deep')] }] }] }, { type: 'listItem', content: [para('two')] }] },
  { type: 'taskCard', attrs: { checked: false, taskId: ID }, content: [{ type: 'taskCardTitle', content: text('A card') }, { type: 'taskCardDescription' }] },
  { type: 'blockquote', content: [para('quoted'), para('')] },
  { type: 'horizontalRule' },
  { type: 'image', attrs: { src: 'data:image/png;base64,AAAA' } },
  { type: 'table', content: [{ type: 'tableRow', content: [{ type: 'tableCell', content: [para('a')] }, { type: 'tableCell', content: [para('b')] }] }] },
  { type: 'paragraph', content: [{ type: 'text', text: 'bold', marks: [{ type: 'bold' }] }, { type: 'text', text: ' plain' }] },
  para('Last')
]

function bound (json) {
  const ydoc = new Y.Doc()
  const fragment = ydoc.getXmlFragment('default')
  const binding = { doc: ydoc, type: fragment, mapping: new Map(), isOMark: new Map() }
  const doc = Node.fromJSON(schema, json)
  ydoc.transact(() => updateYFragment(ydoc, fragment, doc, binding))
  return { binding, ydoc, fragment, doc }
}

const same = (a, b) => JSON.stringify(Y.relativePositionToJSON(a)) === JSON.stringify(Y.relativePositionToJSON(b))

function everyPlaceAgrees (binding, doc) {
  let checked = 0
  for (let pos = 0; pos <= doc.content.size; ++pos) {
    const quick = relativePosition(binding, doc, pos)
    if (quick === undefined) continue
    const walked = absolutePositionToRelativePosition(pos, binding.type, binding.mapping)
    assert.ok(same(quick, walked), `position ${pos}: ${JSON.stringify(quick)} against ${JSON.stringify(walked)}`)
    checked += 1
  }
  return checked
}

test('every position of a document: the same shared position as the binding walking from the start', () => {
  const { binding, doc } = bound({ type: 'doc', content: blocks })
  assert.equal(everyPlaceAgrees(binding, doc), doc.content.size)
})

test('after top-level blocks were deleted and added, and text typed, the positions still agree', () => {
  const { binding, ydoc, fragment } = bound({ type: 'doc', content: blocks })
  let doc = binding.mapping.get(fragment)
  let state = EditorState.create({ schema, doc })
  const edits = [
    s => s.tr.delete(1, s.doc.child(0).nodeSize + 1), // the heading
    s => s.tr.insert(s.doc.child(0).nodeSize, schema.nodes.paragraph.create(null, schema.text('new'))),
    s => s.tr.insertText('typed', s.doc.content.size - 1),
    s => s.tr.delete(s.doc.content.size - s.doc.lastChild.nodeSize - s.doc.child(s.doc.childCount - 2).nodeSize, s.doc.content.size - s.doc.lastChild.nodeSize)
  ]
  for (const edit of edits) {
    state = state.apply(edit(state))
    ydoc.transact(() => updateYFragment(ydoc, fragment, state.doc, binding))
    doc = state.doc
    assert.equal(everyPlaceAgrees(binding, doc), doc.content.size)
  }
})

test('a state the binding has not taken yet: the blocks before it agree, otherwise the walk answers', () => {
  const { binding, doc } = bound({ type: 'doc', content: blocks })
  const state = EditorState.create({ schema, doc })
  // Typed into the last block, not yet in the shared document (the binding's state at a shared
  // transaction's start): every position is quick, and the walk's.
  const after = state.apply(state.tr.insertText('xy', doc.content.size - 2))
  assert.equal(everyPlaceAgrees(binding, after.doc), after.doc.content.size)
  // Typed into the first block: everything after it differs from what the binding holds.
  const first = EditorState.create({ schema, doc }).apply(EditorState.create({ schema, doc }).tr.insertText('x', 2))
  assert.equal(relativePosition(binding, first.doc, first.doc.content.size - 2), undefined)
  const selection = relativeSelection(binding, first.apply(first.tr.setSelection(TextSelection.atEnd(first.doc))))
  const walked = getRelativeSelection(binding, first.apply(first.tr.setSelection(TextSelection.atEnd(first.doc))))
  assert.ok(same(selection.anchor, walked.anchor) && same(selection.head, walked.head))
})

test('the selection, as the binding gives it: kind, ends and absolute ends', () => {
  const { binding, doc } = bound({ type: 'doc', content: blocks })
  const state = EditorState.create({ schema, doc })
  const cardPos = blocks.slice(0, 4).reduce((n, b, i) => n + doc.child(i).nodeSize, 0)
  for (const selection of [TextSelection.create(doc, 3, 12), TextSelection.atEnd(doc), NodeSelection.create(doc, cardPos)]) {
    const s = state.apply(state.tr.setSelection(selection))
    const quick = relativeSelection(binding, s)
    const walked = getRelativeSelection(binding, s)
    assert.equal(quick.type, walked.type)
    assert.equal(quick.depth, walked.depth)
    assert.equal(quick.absAnchor, walked.absAnchor)
    assert.equal(quick.absHead, walked.absHead)
    assert.ok(same(quick.anchor, walked.anchor) && same(quick.head, walked.head))
  }
})
