// Keys typed into a long document go in as the editor's own transactions: the text, its marks and the
// input rules as the browser's own insertion gives them; what the browser must type stays with it.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { getSchema } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { EditorState, NodeSelection, TextSelection } from '@tiptap/pm/state'
import { editorExtensions } from '../src/schema.js'
import { typeKey, typedCharacter } from '../src/typing.js'

const schema = getSchema(editorExtensions())
const text = (t, marks) => (marks ? { type: 'text', text: t, marks } : { type: 'text', text: t })
const SIZE = 100

// A view over a document of two paragraphs ("plain", then "bold" in bold) and a rule.
function viewAt (select, { composing = false, textInput = () => false } = {}) {
  const doc = Node.fromJSON(schema, {
    type: 'doc',
    content: [
      { type: 'paragraph', content: [text('plain ')] },
      { type: 'paragraph', content: [text('bold', [{ type: 'bold' }])] },
      { type: 'horizontalRule' }
    ]
  })
  const base = EditorState.create({ schema, doc })
  return {
    state: base.apply(base.tr.setSelection(select(doc))),
    composing,
    dispatched: 0,
    dispatch (tr) { this.dispatched += 1; this.state = this.state.apply(tr) },
    someProp (name, f) { return name === 'handleTextInput' ? f(textInput) : undefined }
  }
}

const key = (k, mods = {}) => ({ key: k, isComposing: false, ctrlKey: false, altKey: false, metaKey: false, ...mods })
const end = doc => TextSelection.create(doc, doc.child(0).nodeSize + doc.child(1).nodeSize - 1)

const rows = [
  { name: 'a letter at the caret', select: doc => TextSelection.create(doc, 7), key: key('x'), typed: ['plain x', 'bold'] },
  { name: 'after a bold word: bold', select: end, key: key('y'), typed: ['plain ', 'boldy'], bold: 'boldy' },
  { name: 'over a selection in one block', select: doc => TextSelection.create(doc, 1, 6), key: key('P'), typed: ['P ', 'bold'] },
  { name: 'a character of two code units', select: doc => TextSelection.create(doc, 7), key: key('😀'), typed: ['plain 😀', 'bold'] },
  { name: 'AltGr', select: doc => TextSelection.create(doc, 7), key: key('€', { ctrlKey: true, altKey: true }), typed: ['plain €', 'bold'] },
  { name: 'Ctrl+key stays with the browser', select: doc => TextSelection.create(doc, 7), key: key('b', { ctrlKey: true }), typed: null },
  { name: 'Enter stays with the browser', select: doc => TextSelection.create(doc, 7), key: key('Enter'), typed: null },
  { name: 'a composition stays with the browser', select: doc => TextSelection.create(doc, 7), key: key('x', { isComposing: true }), typed: null },
  { name: 'across two blocks: the editor\'s own way', select: doc => TextSelection.create(doc, 3, 10), key: key('x'), typed: null },
  { name: 'a node selected: the editor\'s own way', select: doc => NodeSelection.create(doc, doc.child(0).nodeSize + doc.child(1).nodeSize), key: key('x'), typed: null }
]

for (const row of rows) {
  test(`typed by the editor: ${row.name}`, () => {
    const view = viewAt(row.select)
    const before = view.state.doc
    assert.equal(typeKey(view, row.key, 0), row.typed !== null)
    if (row.typed === null) {
      assert.equal(view.state.doc, before)
      return
    }
    assert.equal(view.dispatched, 1)
    assert.deepEqual([view.state.doc.child(0).textContent, view.state.doc.child(1).textContent], row.typed)
    if (row.bold) {
      const node = view.state.doc.child(1).firstChild
      assert.deepEqual([node.text, node.marks.map(m => m.type.name)], [row.bold, ['bold']])
    }
  })
}

test('an input rule takes the key as it takes a typed one, and a short document is left to the browser', () => {
  let seen = null
  const view = viewAt(doc => TextSelection.create(doc, 7), { textInput: (...args) => { seen = args; return true } })
  assert.equal(typeKey(view, key('x'), 0), true)
  assert.equal(view.dispatched, 0)
  assert.deepEqual(seen, [view, 7, 7, 'x', seen[4]])
  assert.equal(seen[4]().doc.child(0).textContent, 'plain x')
  const small = viewAt(doc => TextSelection.create(doc, 7))
  assert.equal(typeKey(small, key('x'), SIZE), false)
  const composing = viewAt(doc => TextSelection.create(doc, 7), { composing: true })
  assert.equal(typeKey(composing, key('x'), 0), false)
  assert.equal(typedCharacter(key('Tab')), null)
  assert.equal(typedCharacter(key('a', { metaKey: true })), null)
})
