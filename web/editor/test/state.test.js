// The formatting state posted in "selectionChange".
import '../testsupport/webcrypto.js'
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { getSchema } from '@tiptap/core'
import { Node } from '@tiptap/pm/model'
import { EditorState, TextSelection } from '@tiptap/pm/state'
import { editorExtensions } from '../src/schema.js'
import { selectionState } from '../src/state.js'
import { leaveRoomAfterCard } from '../src/taskcard.js'

const schema = getSchema(editorExtensions())
const text = (t, marks) => (marks ? { type: 'text', text: t, marks } : { type: 'text', text: t })
const para = (content, textAlign = null) => ({ type: 'paragraph', attrs: { textAlign }, content })

// The selection covers the text "target" of the first block that holds it.
function stateAt (blocks) {
  const doc = Node.fromJSON(schema, { type: 'doc', content: blocks })
  let from = null
  doc.descendants((node, pos) => {
    if (from === null && node.isText && node.text.includes('target')) from = pos + node.text.indexOf('target')
    return from === null
  })
  assert.notEqual(from, null)
  const base = EditorState.create({ schema, doc })
  return base.apply(base.tr.setSelection(TextSelection.create(doc, from, from + 6)))
}

const DEFAULTS = {
  isBold: false, isItalic: false, isUnderline: false, isStrikethrough: false, isStrike: false, isCode: false,
  isLink: false, isBulletList: false, isOrderedList: false, isTaskList: false, isTaskCard: false,
  isBlockquote: false, isCodeBlock: false, isHighlight: false, isSubscript: false, isSuperscript: false,
  headingLevel: 0, textAlign: 'left'
}

const rows = [
  { name: 'plain paragraph gives the defaults', blocks: [para([text('target')])], expect: {} },
  { name: 'bold', blocks: [para([text('target', [{ type: 'bold' }])])], expect: { isBold: true } },
  { name: 'italic and underline', blocks: [para([text('target', [{ type: 'italic' }, { type: 'underline' }])])], expect: { isItalic: true, isUnderline: true } },
  { name: 'strike sets both strike keys', blocks: [para([text('target', [{ type: 'strike' }])])], expect: { isStrike: true, isStrikethrough: true } },
  { name: 'inline code', blocks: [para([text('target', [{ type: 'code' }])])], expect: { isCode: true } },
  { name: 'link', blocks: [para([text('target', [{ type: 'link', attrs: { href: 'https://example.com' } }])])], expect: { isLink: true } },
  { name: 'highlight with a colour', blocks: [para([text('target', [{ type: 'highlight', attrs: { color: '#86EFAC' } }])])], expect: { isHighlight: true, highlightColor: '#86EFAC' } },
  { name: 'highlight without a colour', blocks: [para([text('target', [{ type: 'highlight' }])])], expect: { isHighlight: true } },
  { name: 'subscript', blocks: [para([text('target', [{ type: 'subscript' }])])], expect: { isSubscript: true } },
  { name: 'superscript', blocks: [para([text('target', [{ type: 'superscript' }])])], expect: { isSuperscript: true } },
  { name: 'text colour and font', blocks: [para([text('target', [{ type: 'textStyle', attrs: { color: '#FF0000', fontSize: '18px', fontFamily: 'Georgia' } }])])], expect: { textColor: '#FF0000', fontSize: '18px', fontFamily: 'Georgia' } },
  { name: 'title heading', blocks: [{ type: 'heading', attrs: { level: 1 }, content: [text('target')] }], expect: { headingLevel: 1 } },
  { name: 'heading level 2 aligned right', blocks: [{ type: 'heading', attrs: { level: 2, textAlign: 'right' }, content: [text('target')] }], expect: { headingLevel: 2, textAlign: 'right' } },
  { name: 'centred paragraph', blocks: [para([text('target')], 'center')], expect: { textAlign: 'center' } },
  { name: 'justified paragraph', blocks: [para([text('target')], 'justify')], expect: { textAlign: 'justify' } },
  { name: 'bullet list', blocks: [{ type: 'bulletList', content: [{ type: 'listItem', content: [para([text('target')])] }] }], expect: { isBulletList: true } },
  { name: 'ordered list', blocks: [{ type: 'orderedList', content: [{ type: 'listItem', content: [para([text('target')])] }] }], expect: { isOrderedList: true } },
  { name: 'task list', blocks: [{ type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [para([text('target')])] }] }], expect: { isTaskList: true } },
  { name: 'task card', blocks: [{ type: 'taskCard', content: [{ type: 'taskCardTitle', content: [text('target')] }, { type: 'taskCardDescription' }] }], expect: { isTaskCard: true } },
  { name: 'blockquote', blocks: [{ type: 'blockquote', content: [para([text('target')])] }], expect: { isBlockquote: true } },
  { name: 'code block', blocks: [{ type: 'codeBlock', content: [text('target')] }], expect: { isCodeBlock: true } }
]

for (const row of rows) {
  test(`selection state: ${row.name}`, () => {
    assert.deepEqual(selectionState(stateAt(row.blocks)), { ...DEFAULTS, ...row.expect })
  })
}

test('stored marks at an empty selection count', () => {
  const doc = Node.fromJSON(schema, { type: 'doc', content: [para([text('x')])] })
  let state = EditorState.create({ schema, doc })
  state = state.apply(state.tr.setSelection(TextSelection.create(doc, 2)).addStoredMark(schema.marks.bold.create()))
  assert.equal(selectionState(state).isBold, true)
})

// A card inserted at the end of a document leaves a paragraph after it, so the cursor can leave the
// card (and the toolbar's task-card button goes off); a card with a block after it gets nothing more.
const cardBlock = { type: 'taskCard', attrs: { checked: false, taskId: null }, content: [{ type: 'taskCardTitle', content: [text('target')] }, { type: 'taskCardDescription' }] }
for (const row of [
  { name: 'last block', blocks: [para([text('intro')]), cardBlock], added: true },
  { name: 'block after it', blocks: [cardBlock, para([text('after')])], added: false }
]) {
  test(`card at the end: ${row.name}`, () => {
    const doc = Node.fromJSON(schema, { type: 'doc', content: row.blocks })
    const state = EditorState.create({ schema, doc })
    let cardPos = null
    doc.forEach((node, offset) => { if (node.type.name === 'taskCard') cardPos = offset })
    const tr = leaveRoomAfterCard(state.tr, cardPos)
    assert.equal(tr.doc.childCount, doc.childCount + (row.added ? 1 : 0))
    const last = tr.doc.lastChild
    if (row.added) {
      assert.equal(last.type.name, 'paragraph')
      assert.equal(last.content.size, 0)
      // The cursor in that paragraph is outside the card.
      const next = state.apply(tr.setSelection(TextSelection.create(tr.doc, tr.doc.content.size - 1)))
      assert.equal(selectionState(next).isTaskCard, false)
    }
  })
}

// The state over the blocks the selection touches stands for the whole document's: every mark and node
// is active, and every mark's attributes are, as over the whole document.
test('the selection\'s blocks alone give what the whole document gives', async () => {
  const { isActive, getAttributes } = await import('@tiptap/core')
  const { NodeSelection, AllSelection } = await import('@tiptap/pm/state')
  const { CellSelection } = await import('@tiptap/pm/tables')
  const { localState } = await import('../src/state.js')
  const doc = Node.fromJSON(schema, {
    type: 'doc',
    content: [
      { type: 'heading', attrs: { level: 2, textAlign: 'center' }, content: [text('Title ', [{ type: 'bold' }]), text('rest')] },
      para([text('plain '), text('styled', [{ type: 'textStyle', attrs: { color: '#FF0000' } }, { type: 'italic' }]), text(' after')]),
      { type: 'bulletList', content: [{ type: 'listItem', content: [para([text('one', [{ type: 'highlight', attrs: { color: '#86EFAC' } }])])] }, { type: 'listItem', content: [para([text('two')])] }] },
      cardBlock,
      { type: 'horizontalRule' },
      { type: 'blockquote', content: [para([text('quoted', [{ type: 'code' }])])] },
      { type: 'table', content: [{ type: 'tableRow', content: [{ type: 'tableCell', content: [para([text('a')])] }, { type: 'tableCell', content: [para([text('b', [{ type: 'strike' }])])] }] }] },
      { type: 'codeBlock', content: [text('code')] },
      para([text('last', [{ type: 'underline' }])])
    ]
  })
  const state = EditorState.create({ schema, doc })
  const selections = [new AllSelection(doc)]
  const size = doc.content.size
  for (let pos = 0; pos <= size; ++pos) {
    const $pos = doc.resolve(pos)
    if ($pos.parent.inlineContent) selections.push(TextSelection.create(doc, pos))
    if ($pos.nodeAfter && NodeSelection.isSelectable($pos.nodeAfter)) selections.push(NodeSelection.create(doc, pos))
    for (const to of [pos + 1, pos + 5, pos + 17, size]) {
      if (to <= size) selections.push(TextSelection.between($pos, doc.resolve(to)))
    }
  }
  let cells = null
  doc.descendants((node, pos) => { if (node.type.name === 'tableCell') cells = cells ? [cells[0], pos] : [pos, pos] })
  selections.push(CellSelection.create(doc, cells[0], cells[1]))
  const names = [...Object.keys(schema.nodes), ...Object.keys(schema.marks)]
  const attrsOf = name => (name === 'heading' ? [{}, { level: 2 }, { level: 1 }] : [{}])
  for (const selection of selections) {
    const full = state.apply(state.tr.setSelection(selection))
    const local = localState(full)
    const where = `${selection.constructor.name} ${selection.from}-${selection.to}`
    for (const name of names) {
      for (const attrs of attrsOf(name)) assert.equal(isActive(local, name, attrs), isActive(full, name, attrs), `${where}: ${name} ${JSON.stringify(attrs)}`)
    }
    for (const name of Object.keys(schema.marks)) assert.deepEqual(getAttributes(local, name), getAttributes(full, name), `${where}: ${name}'s attributes`)
  }
})
