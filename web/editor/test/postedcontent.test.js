// A document's text and stored JSON text built from its blocks' cached parts are the editor's own,
// byte for byte, before and after edits, and an edit costs the blocks it touched.
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { Editor } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { editorExtensions } from '../src/schema.js'
import { storedJsonText } from '../src/storedstate.js'
import { PostedBlocks, documentParts, textSerializers } from '../src/postedcontent.js'

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tests', 'fixtures', 'editor')
const ID = '6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F'

const text = (t, marks) => (marks ? { type: 'text', text: t, marks } : { type: 'text', text: t })
const para = (...content) => (content.length ? { type: 'paragraph', content } : { type: 'paragraph' })
const card = (title, description, checked = false) => ({
  type: 'taskCard',
  attrs: { checked, taskId: ID },
  content: [
    { type: 'taskCardTitle', content: title ? [text(title)] : [] },
    description ? { type: 'taskCardDescription', content: [text(description)] } : { type: 'taskCardDescription' }
  ]
})

// Cards, snippets, marks, hard breaks, lists, quotes, code, empty paragraphs, characters JSON escapes.
const varied = {
  type: 'doc',
  content: [
    para(),
    { type: 'heading', attrs: { level: 2 }, content: [text('Plan "Q1" \\ done')] },
    para(text('bold', [{ type: 'bold' }]), text(' and '), text('link', [{ type: 'link', attrs: { href: 'https://example.com/?a=1&b="2"' } }])),
    para(text('line one'), { type: 'hardBreak' }, text('line two\u2028\u00e9\ud83d\ude00\t<tag>')),
    card('A card', 'Its description'),
    card('', null, true),
    { type: 'promptSnippet', content: [para(text('Summarise this'))] },
    { type: 'bulletList', content: [{ type: 'listItem', content: [para(text('one'))] }, { type: 'listItem', content: [para(), { type: 'bulletList', content: [{ type: 'listItem', content: [para(text('nested'))] }] }] }] },
    { type: 'blockquote', content: [para(text('quoted')), para()] },
    { type: 'codeBlock', attrs: { language: 'js' }, content: [text('const a = "x"\n\tb()')] },
    { type: 'horizontalRule' },
    para(),
    para()
  ]
}

function fixture (name) {
  return JSON.parse(readFileSync(path.join(fixtures, name), 'utf8'))
}

function editorWith (content) {
  return new Editor({ extensions: editorExtensions(), content, element: null })
}

function typeAt (editor, pos, characters) {
  editor.commands.command(({ tr }) => { tr.insertText(characters, pos); return true })
}

function assertSame (editor) {
  const parts = documentParts(editor.state.doc, textSerializers(editor.schema))
  assert.notEqual(parts, null)
  assert.equal(parts.text, editor.getText())
  assert.equal(parts.jsonText, storedJsonText(editor.getJSON()))
  assert.deepEqual(JSON.parse(parts.jsonText), JSON.parse(JSON.stringify(editor.getJSON())))
  return parts
}

const documents = [
  ['varied', varied],
  ['one empty paragraph', { type: 'doc', content: [para()] }],
  ['formatting fixture', fixture('formatting.json')],
  ['blocks fixture', fixture('blocks.json')],
  ['task cards fixture', fixture('taskcards.json')],
  ['nested task cards fixture', fixture('taskcards-nested.json')]
]

for (const [name, content] of documents) {
  test(`${name}: the text and JSON text built from blocks are the editor's`, () => {
    const editor = editorWith(content)
    try {
      assertSame(editor)
    } finally {
      editor.destroy()
    }
  })
}

test('after edits the parts are still the editor\'s, and unchanged blocks keep theirs', () => {
  const editor = editorWith(varied)
  try {
    const serializers = textSerializers(editor.schema)
    const before = assertSame(editor)
    // Typing into the heading, a mark over a word, a new card, a deleted block, an empty paragraph.
    typeAt(editor, 3, 'X')
    let after = assertSame(editor)
    assert.notEqual(after.jsons[1], before.jsons[1])
    for (let i = 0; i < before.jsons.length; ++i) {
      if (i !== 1) assert.equal(after.jsons[i], before.jsons[i])
    }
    editor.commands.setTextSelection({ from: 3, to: 6 })
    editor.commands.toggleBold()
    assertSame(editor)
    editor.commands.insertContentAt(editor.state.doc.content.size, card('New', 'card'))
    assertSame(editor)
    const first = editor.state.doc.child(0).nodeSize
    editor.commands.deleteRange({ from: first, to: first + editor.state.doc.child(1).nodeSize })
    after = assertSame(editor)
    assert.equal(after.texts.length, editor.state.doc.childCount)
    editor.commands.insertContentAt(0, para())
    assertSame(editor)
    editor.commands.setContent({ type: 'doc', content: [para()] })
    assertSame(editor)
    assert.deepEqual(documentParts(editor.state.doc, serializers).texts, [''])
  } finally {
    editor.destroy()
  }
})

test('a post after one key serialises only the block it touched', () => {
  const content = []
  for (let i = 0; i < 400; ++i) {
    content.push(para(text(`Paragraph ${i} with `), text('some', [{ type: 'italic' }]), text(' words in it.')))
    if (i % 25 === 0) content.push(card(`Card ${i}`, `Description of card ${i}`))
  }
  const editor = editorWith({ type: 'doc', content })
  const original = Node.prototype.toJSON
  try {
    const serializers = textSerializers(editor.schema)
    documentParts(editor.state.doc, serializers)
    typeAt(editor, editor.state.doc.content.size - 1, 'k')
    const doc = editor.state.doc
    const top = new Set()
    for (let i = 0; i < doc.childCount; ++i) top.add(doc.child(i))
    const serialised = []
    Node.prototype.toJSON = function () {
      if (top.has(this)) serialised.push(this)
      return original.call(this)
    }
    const parts = documentParts(doc, serializers)
    Node.prototype.toJSON = original
    assert.deepEqual(serialised, [doc.lastChild])
    assert.equal(parts.text, editor.getText())
    assert.equal(parts.jsonText, storedJsonText(editor.getJSON()))
  } finally {
    Node.prototype.toJSON = original
    editor.destroy()
  }
})

// What the native side does with a post's "blocks": the held document, replaced or patched.
function applyBlocks (held, field) {
  if (field.base === undefined) return { seq: field.seq, head: field.head, tail: field.tail, jsons: [...field.jsons], texts: [...field.texts] }
  assert.equal(field.base, held.seq)
  const jsons = [...held.jsons]
  const texts = [...held.texts]
  jsons.splice(field.from, field.removed, ...field.jsons)
  texts.splice(field.from, field.removed, ...field.texts)
  return { seq: field.seq, head: held.head, tail: held.tail, jsons, texts }
}

test('posts after the first carry the blocks that changed, and patch to the whole document', () => {
  const content = []
  for (let i = 0; i < 60; ++i) content.push(i % 7 === 0 ? card(`Card ${i}`, `About ${i}`) : para(text(`Paragraph ${i}`)))
  const editor = editorWith({ type: 'doc', content })
  try {
    const serializers = textSerializers(editor.schema)
    const posted = new PostedBlocks()
    let held = null
    let last = null
    const post = () => {
      // Built from the last post's parts, as the page does; the same as built afresh.
      const parts = documentParts(editor.state.doc, serializers, last)
      const afresh = documentParts(editor.state.doc, serializers)
      assert.deepEqual(parts.texts, afresh.texts)
      assert.equal(parts.jsonText, afresh.jsonText)
      assert.equal(parts.jsonLength, afresh.jsonLength)
      last = parts
      const field = posted.next(parts)
      held = applyBlocks(held, field)
      assert.equal(held.head + held.jsons.join(',') + held.tail, storedJsonText(editor.getJSON()))
      assert.equal(held.texts.join('\n\n'), editor.getText())
      return field
    }
    assert.equal(post().base, undefined)
    // One key: one block replaced by one.
    typeAt(editor, 3, 'x')
    let field = post()
    assert.deepEqual([field.base, field.from, field.removed, field.jsons.length], [1, 0, 1, 1])
    // Nothing changed: an empty patch.
    field = post()
    assert.deepEqual([field.from, field.removed, field.jsons.length], [60, 0, 0])
    // Each kind of edit, anywhere: a split, a join, a deleted run, a pasted run, a card toggled, the
    // document's end, the document emptied.
    const size = () => editor.state.doc.content.size
    const start = i => { let pos = 0; for (let k = 0; k < i; ++k) pos += editor.state.doc.child(k).nodeSize; return pos }
    const edits = [
      () => editor.commands.command(({ tr }) => { tr.split(start(1) + 4); return true }),
      () => editor.commands.command(({ tr }) => { tr.join(start(2)); return true }),
      () => editor.commands.deleteRange({ from: 40, to: 200 }),
      () => editor.commands.insertContentAt(30, [para(text('pasted')), card('Pasted card', 'desc'), para()]),
      () => editor.commands.setTaskChecked(0, true),
      () => typeAt(editor, size() - 1, 'end'),
      () => editor.commands.insertContentAt(size(), para(text('last'))),
      () => editor.commands.setContent({ type: 'doc', content: [para()] })
    ]
    for (const edit of edits) {
      edit()
      post()
    }
    // A reset (the native side lost track) posts the whole document again.
    posted.reset()
    assert.equal(post().base, undefined)
  } finally {
    editor.destroy()
  }
})
