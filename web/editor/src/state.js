// The formatting state at the selection, as posted in "selectionChange".
import { isActive, getAttributes } from '@tiptap/core'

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

// Optional values (colours, font) are left out when there is none.
export function selectionState (state) {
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
