// The formatting state at the selection, as posted in "selectionChange".
import { isActive, getAttributes } from '@tiptap/core'
import { Fragment } from '@tiptap/pm/model'

const ALIGNMENTS = ['left', 'center', 'right', 'justify']

function textOrNull (value) {
  return typeof value === 'string' && value !== '' ? value : null
}

function alignmentAt (state) {
  const { $from } = state.selection
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    const align = $from.node(depth).attrs.textAlign
    if (ALIGNMENTS.includes(align)) return align
  }
  return 'left'
}

// The state at the selection as seen in the top-level blocks it touches alone: the active marks and
// nodes look at the blocks between the selection's ends, and a walk to them from the document's start
// costs what the document holds before them, on every key. The blocks become a document of their own,
// with the selection moved into it; the marks and nodes found are the same.
export function localState (state) {
  const { doc, selection } = state
  const { $from, $to } = selection
  // The first block that ends after `from`, the last that starts before `to`: those the document's
  // walk from `from` to `to` looks into.
  const first = $from.index(0)
  const last = $to.depth > 0 ? $to.index(0) : $to.index(0) - 1
  const start = $from.depth > 0 ? $from.before(1) : $from.pos
  const blocks = []
  for (let i = first; i <= last; ++i) blocks.push(doc.child(i))
  const local = doc.copy(Fragment.fromArray(blocks))
  const at = $pos => local.resolve($pos.pos - start)
  return {
    schema: state.schema,
    storedMarks: state.storedMarks,
    doc: local,
    selection: {
      from: selection.from - start,
      to: selection.to - start,
      empty: selection.empty,
      $from: at($from),
      $to: at($to),
      $head: at(selection.$head),
      ranges: selection.ranges.map(range => ({ $from: at(range.$from), $to: at(range.$to) }))
    }
  }
}

// Optional values (colours, font) are left out when there is none.
export function selectionState (fullState) {
  const state = localState(fullState)
  const has = (name, attrs) => state.schema.nodes[name] || state.schema.marks[name]
    ? isActive(state, name, attrs)
    : false
  let headingLevel = 0
  for (const level of [1, 2, 3, 4, 5, 6]) {
    if (has('heading', { level })) { headingLevel = level; break }
  }
  const strike = has('strike')
  const highlight = has('highlight')
  const result = {
    isBold: has('bold'),
    isItalic: has('italic'),
    isUnderline: has('underline'),
    isStrikethrough: strike,
    isStrike: strike,
    isCode: has('code'),
    isLink: has('link'),
    isBulletList: has('bulletList'),
    isOrderedList: has('orderedList'),
    isTaskList: has('taskList'),
    isTaskCard: has('taskCard'),
    isBlockquote: has('blockquote'),
    isCodeBlock: has('codeBlock'),
    isHighlight: highlight,
    isSubscript: has('subscript'),
    isSuperscript: has('superscript'),
    headingLevel,
    textAlign: alignmentAt(state)
  }
  const optional = {
    textColor: state.schema.marks.textStyle ? textOrNull(getAttributes(state, 'textStyle').color) : null,
    highlightColor: highlight ? textOrNull(getAttributes(state, 'highlight').color) : null,
    fontSize: state.schema.marks.textStyle ? textOrNull(getAttributes(state, 'textStyle').fontSize) : null,
    fontFamily: state.schema.marks.textStyle ? textOrNull(getAttributes(state, 'textStyle').fontFamily) : null
  }
  for (const [key, value] of Object.entries(optional)) {
    if (value !== null) result[key] = value
  }
  return result
}
