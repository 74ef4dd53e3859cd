// Commands that insert a block (a task card, a prompt snippet) where text is selected: the selected
// text goes into the new block instead of being replaced by it.
import { Fragment } from '@tiptap/pm/model'
import { Selection } from '@tiptap/pm/state'

// Blocks whose selected text a new block can carry whole; a selection that holds anything else
// (cards, snippets, tables, images, rules) is left as it is.
const TEXT_CARRIERS = new Set([
  'paragraph', 'heading', 'blockquote', 'bulletList', 'orderedList', 'listItem', 'taskList', 'taskItem',
  'codeBlock', 'text', 'hardBreak'
])

// The selected inline content of each textblock between from and to, in order, leaving out blocks
// of which nothing is selected; null when the range holds more than text in plain blocks.
export function selectedRuns (doc, from, to) {
  let plain = true
  const runs = []
  doc.nodesBetween(from, to, (node, pos) => {
    if (!plain) return false
    if (!TEXT_CARRIERS.has(node.type.name)) {
      plain = false
      return false
    }
    if (!node.isTextblock) return true
    const start = pos + 1
    const run = node.content.cut(Math.max(from - start, 0), Math.min(to - start, node.content.size))
    if (run.size > 0) runs.push(run)
    return false
  })
  return plain ? runs : null
}

// The characters of inline content, a hard break as a line break.
export function runText (run) {
  let text = ''
  run.forEach(node => {
    if (node.isText) text += node.text
    else if (node.type.name === 'hardBreak') text += '\n'
    else text += node.textContent
  })
  return text
}

// Runs joined into one, a line break between two runs.
export function joinedRuns (schema, runs) {
  const nodes = []
  runs.forEach((run, i) => {
    if (i > 0) nodes.push(schema.text('\n'))
    run.forEach(node => nodes.push(node))
  })
  return Fragment.fromArray(nodes)
}

// Puts the block that make(runs) builds from the selected text in place of the selection and
// returns true; false, having changed nothing but the selection, when there is no text to carry
// (the caller then inserts at the caret as usual). A selection that holds more than text keeps all
// of it: the block made from no text goes after the top-level block where the selection ends.
export function replaceSelectionWithBlock (tr, make) {
  const { from, to, empty } = tr.selection
  if (empty) return false
  const runs = selectedRuns(tr.doc, from, to)
  if (runs === null) {
    const $to = tr.doc.resolve(to)
    tr.insert($to.depth >= 1 ? $to.after(1) : to, make([]))
    return true
  }
  if (runs.length === 0) {
    // Only the edges of blocks are selected: nothing is deleted.
    tr.setSelection(Selection.near(tr.doc.resolve(from)))
    return false
  }
  const node = make(runs)
  tr.deleteSelection()
  const pos = tr.selection.from
  const $pos = tr.doc.resolve(pos)
  const parentDepth = $pos.depth - 1
  if ($pos.parent.isTextblock && $pos.parent.content.size === 0 && parentDepth >= 0 &&
      $pos.node(parentDepth).canReplaceWith($pos.index(parentDepth), $pos.index(parentDepth) + 1, node.type)) {
    // The selection was the whole block: the new one takes its place.
    tr.replaceWith($pos.before(), $pos.after(), node)
  } else {
    tr.replaceRangeWith(pos, pos, node)
  }
  return true
}

// The position of the first node of the type whose attribute has the value; null when none has.
export function findBlock (doc, typeName, attr, value) {
  let found = null
  doc.descendants((node, pos) => {
    if (found !== null) return false
    if (node.type.name === typeName && node.attrs[attr] === value) found = pos
    return found === null
  })
  return found
}
