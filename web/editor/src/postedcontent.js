// The text and stored JSON text of a document, built from its top-level blocks. Nodes are immutable
// and an edit shares the blocks it did not touch with the state before it, so each block's parts are
// worked out once and a post costs the blocks that changed, not the whole document. The results are
// the editor's getText() and storedJsonText(getJSON()), byte for byte.
import { RawJson, storedJsonText } from './storedstate.js'

export const BLOCK_SEPARATOR = '\n\n'

// A top-level block's text (without the separator before it) and its stored JSON text.
const parts = new WeakMap()

// The schema's text serializers, as the editor's getText() collects them.
export function textSerializers (schema) {
  const found = {}
  for (const [name, type] of Object.entries(schema.nodes)) {
    if (type.spec.toText) found[name] = type.spec.toText
  }
  return found
}

function blockText (doc, node, pos, index, serializers) {
  const range = { from: 0, to: doc.content.size }
  const own = serializers[node.type.name]
  if (own) return own({ node, pos, parent: doc, index, range })
  // Every block inside a top-level block lies past the document's start: each has its separator.
  let text = ''
  node.descendants((child, childPos, parent, childIndex) => {
    if (child.isBlock) text += BLOCK_SEPARATOR
    const serializer = serializers[child.type.name]
    if (serializer) {
      text += serializer({ node: child, pos: pos + 1 + childPos, parent, index: childIndex, range })
      return false
    }
    if (child.isText) text += child.text
  })
  return text
}

function blockParts (doc, node, pos, index, serializers) {
  let found = parts.get(node)
  if (found === undefined) {
    found = { text: blockText(doc, node, pos, index, serializers), json: storedJsonText(node.toJSON()) }
    parts.set(node, found)
  }
  return found
}

// Whether every top-level child is a block, as the schema's documents have it; otherwise the parts
// do not add up to the whole and the caller serialises the document as it is.
function blocksOnly (doc) {
  for (let i = 0; i < doc.childCount; ++i) {
    if (!doc.child(i).isBlock) return false
  }
  return true
}

// Stands for the blocks in the document's own JSON; JSON text never holds a raw NUL.
const BLOCKS_MARK = '\u0000'

// The run of top-level blocks in which doc differs from before: [first, end) of doc's blocks stands
// for [first, endBefore) of before's, the blocks around it are the same nodes.
function changedRun (before, doc) {
  const common = Math.min(before.childCount, doc.childCount)
  let first = 0
  while (first < common && before.child(first) === doc.child(first)) ++first
  let endBefore = before.childCount
  let end = doc.childCount
  while (endBefore > first && end > first && before.child(endBefore - 1) === doc.child(end - 1)) {
    --endBefore
    --end
  }
  return { first, end, endBefore }
}

// The position before the top-level block at index, counted from the nearer end.
function positionOf (doc, index) {
  let pos = 0
  if (index * 2 <= doc.childCount) {
    for (let i = 0; i < index; ++i) pos += doc.child(i).nodeSize
    return pos
  }
  pos = doc.content.size
  for (let i = doc.childCount - 1; i >= index; --i) pos -= doc.child(i).nodeSize
  return pos
}

// The blocks' lists of an earlier document's parts with its changed run replaced by doc's: what was
// looked up once is copied, not looked up again block by block.
function partsAfter (previous, doc, serializers) {
  const { first, end, endBefore } = changedRun(previous.doc, doc)
  for (let i = first; i < end; ++i) if (!doc.child(i).isBlock) return null
  const texts = previous.texts.slice(0, first)
  const jsons = previous.jsons.slice(0, first)
  let blocksLength = previous.blocksLength
  for (let i = first; i < endBefore; ++i) blocksLength -= previous.jsons[i].length
  let pos = first < end ? positionOf(doc, first) : 0
  for (let i = first; i < end; ++i) {
    const node = doc.child(i)
    const found = blockParts(doc, node, pos, i, serializers)
    texts.push(found.text)
    jsons.push(found.json)
    blocksLength += found.json.length
    pos += node.nodeSize
  }
  for (let i = endBefore; i < previous.texts.length; ++i) {
    texts.push(previous.texts[i])
    jsons.push(previous.jsons[i])
  }
  return { texts, jsons, blocksLength }
}

// The document's parts, or null when it cannot be built from blocks: texts and jsons by top-level
// block; head and tail, the document's JSON text around its blocks' (jsonText is head, the blocks'
// JSON texts joined by commas, and tail); text and jsonText worked out when asked for. With the parts
// of an earlier document (`previous`), the blocks that document shares with this one are taken from it.
export function documentParts (doc, serializers, previous = null) {
  let blocks = previous && previous.doc ? partsAfter(previous, doc, serializers) : null
  if (blocks === null) {
    if (!blocksOnly(doc)) return null
    blocks = { texts: [], jsons: [], blocksLength: 0 }
    let pos = 0
    for (let i = 0; i < doc.childCount; ++i) {
      const node = doc.child(i)
      const found = blockParts(doc, node, pos, i, serializers)
      blocks.texts.push(found.text)
      blocks.jsons.push(found.json)
      blocks.blocksLength += found.json.length
      pos += node.nodeSize
    }
  }
  const { texts, jsons, blocksLength } = blocks
  // The document's own JSON without its content, with a mark where the blocks go.
  const shell = doc.type.create(doc.attrs, null, doc.marks).toJSON()
  let head = storedJsonText(shell)
  let tail = ''
  if (doc.childCount > 0) {
    shell.content = new RawJson('[' + BLOCKS_MARK + ']')
    const marked = storedJsonText(shell)
    const at = marked.indexOf(BLOCKS_MARK)
    head = marked.slice(0, at)
    tail = marked.slice(at + BLOCKS_MARK.length)
  }
  let text = null
  let jsonText = null
  return {
    doc,
    texts,
    jsons,
    blocksLength,
    head,
    tail,
    jsonLength: head.length + tail.length + blocksLength + Math.max(0, jsons.length - 1),
    get text () {
      if (text === null) text = texts.join(BLOCK_SEPARATOR)
      return text
    },
    get jsonText () {
      if (jsonText === null) jsonText = head + jsons.join(',') + tail
      return jsonText
    }
  }
}

// What the page last posted of a document as blocks, and the "blocks" field of its next post: the
// whole document the first time (and whenever its JSON around the blocks changed), after that the
// run of blocks that differ from the last post's, with the number of the post it applies to.
export class PostedBlocks {
  constructor () {
    this.reset()
  }

  // The next post carries the whole document.
  reset () {
    this.seq = 0
    this.parts = null
  }

  next (parts) {
    const last = this.parts
    const seq = this.seq + 1
    let field
    if (last === null || last.head !== parts.head || last.tail !== parts.tail) {
      field = { seq, head: parts.head, tail: parts.tail, jsons: parts.jsons, texts: parts.texts }
    } else {
      const same = (i, j) => last.jsons[i] === parts.jsons[j] && last.texts[i] === parts.texts[j]
      const shorter = Math.min(last.jsons.length, parts.jsons.length)
      let from = 0
      while (from < shorter && same(from, from)) ++from
      let after = 0
      while (after < shorter - from && same(last.jsons.length - 1 - after, parts.jsons.length - 1 - after)) ++after
      const to = parts.jsons.length - after
      field = {
        seq,
        base: this.seq,
        from,
        removed: last.jsons.length - after - from,
        jsons: parts.jsons.slice(from, to),
        texts: parts.texts.slice(from, to)
      }
    }
    this.seq = seq
    this.parts = { head: parts.head, tail: parts.tail, jsons: parts.jsons, texts: parts.texts }
    return field
  }
}
