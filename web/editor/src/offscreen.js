// Long documents: on every key and every caret move the browser works out the whole text of the
// editable element (the state it keeps for input methods), a cost that grows with the document. Top-level
// blocks far from the viewport and from the caret are left unpainted (visibility: hidden keeps their boxes,
// so nothing moves and the scroll height stays), and the browser leaves their text out: a key costs what is
// near the screen, not what is in the document.
import { Extension } from '@tiptap/core'
import { Plugin, PluginKey, Selection, TextSelection } from '@tiptap/pm/state'

// Documents this large (positions) or larger hide their far blocks.
export const OFFSCREEN_MIN_SIZE = 64 * 1024
// Blocks shown around the caret when it is away from the viewport.
export const CARET_BLOCKS = 3
// Shown beyond the viewport, in viewport heights, above and below; the blocks are looked for again once
// the viewport comes within SLACK of the shown edge.
export const MARGIN = 1.5
export const SLACK = 0.5

export const offscreenKey = new PluginKey('offscreenBlocks')

// The first index in [0, count) for which test holds (false for all before it, true from it on); count if none.
function firstWhere (count, test) {
  let lo = 0
  let hi = count
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (test(mid)) hi = mid
    else lo = mid + 1
  }
  return lo
}

// The blocks [first, last] whose boxes meet the band [top, bottom]; rect(i) gives block i's {top, bottom},
// blocks stacked downwards. A band between two blocks gives the one below it (or the last).
export function blocksBetween (count, rect, top, bottom) {
  if (count === 0) return null
  const first = Math.min(firstWhere(count, i => rect(i).bottom >= top), count - 1)
  const end = firstWhere(count, i => rect(i).top > bottom)
  return [first, Math.max(first, end - 1)]
}

// Sorted, merged intervals of indices in [0, count).
export function mergedIntervals (intervals, count) {
  const clipped = intervals
    .filter(Boolean)
    .map(([a, b]) => [Math.max(0, a), Math.min(count - 1, b)])
    .filter(([a, b]) => a <= b)
    .sort((x, y) => x[0] - y[0])
  const out = []
  for (const [a, b] of clipped) {
    const last = out[out.length - 1]
    if (last && a <= last[1] + 1) last[1] = Math.max(last[1], b)
    else out.push([a, b])
  }
  return out
}

// The selectors (relative to the parent) of the children of [0, count) outside the shown intervals; the
// last one is open-ended, so blocks added after the end stay hidden until they are looked at.
export function hiddenSelectors (shown, count) {
  const selectors = []
  let next = 0
  for (const [a, b] of mergedIntervals(shown, count)) {
    if (a > next) selectors.push(next === 0 ? `:nth-child(-n+${a})` : `:nth-child(n+${next + 1}):nth-child(-n+${a})`)
    next = b + 1
  }
  if (next > 0 && next < count) selectors.push(`:nth-child(n+${next + 1})`)
  return selectors
}

// Whether the interval [a, b] lies within one of the intervals.
function within (intervals, a, b) {
  return intervals.some(([x, y]) => x <= a && b <= y)
}

let views = 0

class OffscreenBlocks {
  constructor (view, id) {
    this.view = view
    this.id = id
    this.near = null // the blocks shown around the viewport
    this.caret = [] // the blocks shown around the selection's ends, while they are away from them
    this.rule = ''
    this.style = document.createElement('style')
    document.head.append(this.style)
    this.frame = 0
    this.onScroll = () => this.schedule()
    document.addEventListener('scroll', this.onScroll, { capture: true, passive: true })
    window.addEventListener('resize', this.onScroll)
    this.resizes = typeof ResizeObserver === 'function' ? new ResizeObserver(this.onScroll) : null
    if (this.resizes) this.resizes.observe(view.dom)
    this.schedule()
  }

  get large () {
    return this.view.state.doc.content.size >= OFFSCREEN_MIN_SIZE
  }

  schedule () {
    if (this.frame === 0) this.frame = requestAnimationFrame(() => { this.frame = 0; this.measure() })
  }

  update (view, prev) {
    if (view.state.doc === prev.doc && view.state.selection.eq(prev.selection)) return
    if (!this.large) {
      this.near = null
      this.caret = []
      this.apply()
      return
    }
    // The selection's ends are shown at once: a key typed next goes into text on screen.
    if (this.followCaret()) this.apply()
    this.schedule()
  }

  // The blocks of the selection's anchor and head, shown with a few around them while they are away from
  // the viewport's; true when that changed what is shown.
  followCaret () {
    const count = this.view.dom.childElementCount
    const shown = mergedIntervals([this.near, ...this.caret], count)
    const ends = this.selectionBlocks(count)
    // With the blocks next to it: an arrow key moves the caret into the next block, never past one.
    const around = i => [Math.max(0, i - 1), Math.min(count - 1, i + 1)]
    if (ends.every(i => within(shown, ...around(i)))) {
      if (this.near && this.caret.length > 0 && ends.every(i => within([this.near], ...around(i)))) {
        this.caret = []
        return true
      }
      return false
    }
    this.caret = ends.filter(i => !this.near || !within([this.near], ...around(i))).map(i => [i - CARET_BLOCKS, i + CARET_BLOCKS])
    return true
  }

  selectionBlocks (count) {
    if (count === 0) return []
    const { doc, selection } = this.view.state
    const block = pos => Math.min(doc.resolve(pos).index(0), count - 1)
    return [block(selection.anchor), block(selection.head)]
  }

  measure () {
    const dom = this.view.dom
    const count = dom.childElementCount
    if (!this.large || count === 0 || !dom.isConnected) {
      this.near = null
      this.caret = []
      this.apply()
      return
    }
    const box = dom.getBoundingClientRect()
    if (box.height === 0) return
    const height = window.innerHeight
    const children = dom.children
    const rect = i => children[i].getBoundingClientRect()
    const inner = blocksBetween(count, rect, -height * SLACK, height * (1 + SLACK))
    if (!this.near || !within([this.near], inner[0], inner[1])) {
      this.near = blocksBetween(count, rect, -height * MARGIN, height * (1 + MARGIN))
    }
    this.followCaret()
    this.apply()
  }

  apply () {
    const count = this.view.dom.childElementCount
    // Nothing is hidden before the viewport's blocks are known.
    const shown = this.near ? [this.near, ...this.caret] : []
    const rule = shown.length === 0
      ? ''
      : hiddenSelectors(shown, count).map(s => `.ProseMirror[data-blocks="${this.id}"] > ${s}`).join(',\n')
    const text = rule === '' ? '' : `${rule} { visibility: hidden; }`
    if (text === this.rule) return
    this.rule = text
    this.style.textContent = text
  }

  // Ctrl+Home and Ctrl+End (with Shift: select to there) go through the editor: the browser's own
  // moves stop at the first or last block it shows.
  keyDown (event) {
    if (this.rule === '' || event.altKey || !(event.ctrlKey || event.metaKey)) return false
    if (event.key !== 'Home' && event.key !== 'End') return false
    const { state } = this.view
    const target = event.key === 'Home' ? Selection.atStart(state.doc) : Selection.atEnd(state.doc)
    const selection = event.shiftKey ? TextSelection.between(state.selection.$anchor, target.$head) : target
    this.view.dispatch(state.tr.setSelection(selection).scrollIntoView())
    return true
  }

  destroy () {
    if (this.frame !== 0) cancelAnimationFrame(this.frame)
    document.removeEventListener('scroll', this.onScroll, { capture: true })
    window.removeEventListener('resize', this.onScroll)
    if (this.resizes) this.resizes.disconnect()
    this.style.remove()
  }
}

export function offscreenBlocksPlugin () {
  const id = String(++views)
  let blocks = null
  return new Plugin({
    key: offscreenKey,
    view: view => {
      blocks = new OffscreenBlocks(view, id)
      return blocks
    },
    props: {
      attributes: { 'data-blocks': id },
      handleKeyDown: (_view, event) => (blocks ? blocks.keyDown(event) : false)
    }
  })
}

export const OffscreenBlocksExtension = Extension.create({
  name: 'offscreenBlocks',
  addProseMirrorPlugins () {
    return [offscreenBlocksPlugin()]
  }
})
