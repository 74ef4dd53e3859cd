// Long documents: on every key and every caret move the browser works out the whole text of the
// editable element (the state it keeps for input methods), and every relayout walks the box of every
// block: costs that grow with the document. Top-level blocks far from the viewport and from the
// selection's ends are taken out of layout (display: none); the space they took is kept as a margin on the
// next block laid out, from their heights measured while they were laid out, so the scroll height and
// what is on screen do not move. A block whose height is not known (new, changed while out of layout, or
// after the width changed) stays laid out but unpainted (visibility: hidden) until it has been measured.
// The first and the last block stay laid out, so every run taken out lies between two laid-out blocks.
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
// A block measured again within this many pixels of its known size (the browser places lines on
// fractions of a pixel, a little differently as the page scrolls) keeps its known size.
export const SIZE_SLACK = 0.5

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

// Whether a measured height or gap is the one known: both unknown, or within SIZE_SLACK.
export function sameSize (known, measured) {
  return known === measured || (known !== undefined && measured !== undefined && Math.abs(known - measured) < SIZE_SLACK)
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

// What each of count blocks does, given the intervals shown and size(i): block i's measured {h, g} (its
// height and the gap from the previous block's bottom to its top, either undefined when not known), or
// undefined. `out`: runs of blocks out of layout, each {first, last, tops, heights, span}: tops[k] is
// block first + k's top below the bottom of the block before the run, span the next block's; `hidden`:
// intervals laid out unpainted. A block goes out of layout when its height and gap and the next block's
// gap are known; otherwise it stays laid out (so it, and the gap after it, can be measured).
export function layoutPlan (count, shown, size) {
  const plan = { out: [], hidden: [] }
  if (count === 0) return plan
  const kept = mergedIntervals([...shown, [0, 0], [count - 1, count - 1]], count)
  const addHidden = i => {
    const last = plan.hidden[plan.hidden.length - 1]
    if (last && last[1] === i - 1) last[1] = i
    else plan.hidden.push([i, i])
  }
  for (let k = 0; k + 1 < kept.length; ++k) {
    const a = kept[k][1] + 1
    const b = kept[k + 1][0] - 1
    // The sizes of [a, b + 1], looked up once.
    const sizes = []
    for (let i = a; i <= b + 1; ++i) sizes.push(size(i))
    const at = i => sizes[i - a]
    const gapKnown = i => at(i) !== undefined && at(i).g !== undefined
    const canGo = i => gapKnown(i) && at(i).h !== undefined && gapKnown(i + 1)
    let i = a
    while (i <= b) {
      if (!canGo(i)) {
        addHidden(i)
        i += 1
        continue
      }
      const run = { first: i, last: i, tops: [], heights: [], span: 0 }
      let y = at(i).g
      for (;;) {
        const { h } = at(run.last)
        run.tops.push(y)
        run.heights.push(h)
        y += h + at(run.last + 1).g
        if (run.last + 1 > b || !canGo(run.last + 1)) break
        run.last += 1
      }
      run.span = y
      plan.out.push(run)
      i = run.last + 1
    }
  }
  return plan
}

// The selector (relative to the parent) of the children [a, b], 0-based.
export function rangeSelector (a, b) {
  return a === b ? `:nth-child(${a + 1})` : `:nth-child(n+${a + 1}):nth-child(-n+${b + 1})`
}

// The style sheet of a plan, each selector after prefix: the runs out of layout, the space each took as
// the margin above the block after it, the unmeasured blocks unpainted.
export function planRules (plan, prefix) {
  const rules = []
  if (plan.out.length > 0) {
    rules.push(`${plan.out.map(r => prefix + rangeSelector(r.first, r.last)).join(',\n')} { display: none !important; }`)
    for (const r of plan.out) rules.push(`${prefix}${rangeSelector(r.last + 1, r.last + 1)} { margin-top: ${r.span}px !important; }`)
  }
  if (plan.hidden.length > 0) {
    rules.push(`${plan.hidden.map(([a, b]) => prefix + rangeSelector(a, b)).join(',\n')} { visibility: hidden; }`)
  }
  return rules.join('\n')
}

// The intervals of [0, count) outside a plan's runs out of layout.
export function laidOutIntervals (plan, count) {
  const out = []
  let next = 0
  for (const r of plan ? plan.out : []) {
    if (r.first >= count) break
    if (r.first > next) out.push([next, r.first - 1])
    next = r.last + 1
  }
  if (next < count) out.push([next, count - 1])
  return out
}

// The run of a plan that holds block i, or null.
function runOf (plan, i) {
  if (!plan) return null
  const k = firstWhere(plan.out.length, j => plan.out[j].last >= i)
  const run = plan.out[k]
  return run && run.first <= i ? run : null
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
    this.plan = null // what the style sheet does now
    this.sizes = new WeakMap() // block element: {h, g} measured while it was laid out
    this.width = -1 // the editor's width the sizes were measured at
    this.measuredHidden = '' // the unpainted blocks at the last measure, which cannot be measured better
    this.kept = [] // the blocks the plan keeps laid out and painted
    this.sizesChanged = 0 // counts changes of the sizes the plan was made from
    this.planKey = ''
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
    const blocksChanged = view.state.doc !== prev.doc && this.forgetChanged(prev.doc, view.state.doc)
    // The selection's ends are shown at once: a key typed next goes into text on screen.
    if (this.followCaret() || blocksChanged) this.apply()
    this.schedule()
  }

  // The blocks an edit changed are measured again; true when the number of blocks changed (the style
  // sheet counts them).
  forgetChanged (before, after) {
    const common = Math.min(before.childCount, after.childCount)
    let first = 0
    while (first < common && before.child(first) === after.child(first)) first += 1
    let endBefore = before.childCount
    let end = after.childCount
    while (endBefore > first && end > first && before.child(endBefore - 1) === after.child(end - 1)) {
      endBefore -= 1
      end -= 1
    }
    const children = this.view.dom.children
    for (let i = first; i < end && i < children.length; ++i) {
      const size = this.sizes.get(children[i])
      if (size) size.h = undefined
      this.sizeChanged(i)
    }
    // The gap above the block after them follows their kind.
    const next = end < children.length ? this.sizes.get(children[end]) : undefined
    if (next) next.g = undefined
    if (end < children.length) this.sizeChanged(end)
    return before.childCount !== after.childCount
  }

  // A size the plan was made from changed: those of blocks it does not keep, and the gap above a kept
  // block after one it does not.
  sizeChanged (i) {
    const kept = j => this.kept.some(([a, b]) => a <= j && j <= b)
    if (!kept(i) || !kept(i - 1)) this.sizesChanged += 1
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
    if (box.width !== this.width) {
      // Blocks wrap anew: every height is measured again.
      this.sizes = new WeakMap()
      this.width = box.width
      this.sizesChanged += 1
    }
    const children = dom.children
    // The blocks laid out now: their heights, and the gaps above those that follow another laid out.
    const rects = new Map()
    for (const [a, b] of laidOutIntervals(this.plan, count)) {
      let above = null
      for (let i = a; i <= b; ++i) {
        const r = children[i].getBoundingClientRect()
        rects.set(i, r)
        let size = this.sizes.get(children[i])
        if (!size) this.sizes.set(children[i], (size = { h: undefined, g: undefined }))
        const g = above ? r.top - above.bottom : size.g
        if (!sameSize(size.h, r.height) || !sameSize(size.g, g)) {
          size.h = r.height
          size.g = g
          this.sizeChanged(i)
        }
        above = r
      }
    }
    this.measuredHidden = this.plan ? JSON.stringify(this.plan.hidden) : ''
    // Where a block out of layout would be: below the block laid out before its run.
    const plan = this.plan
    const rect = i => {
      const laid = rects.get(i)
      if (laid) return laid
      const run = runOf(plan, i)
      if (!run) return children[i].getBoundingClientRect()
      const base = rects.get(run.first - 1).bottom
      const top = base + run.tops[i - run.first]
      return { top, bottom: top + run.heights[i - run.first] }
    }
    const height = window.innerHeight
    const inner = blocksBetween(count, rect, -height * SLACK, height * (1 + SLACK))
    if (!this.near || !within([this.near], inner[0], inner[1])) {
      this.near = blocksBetween(count, rect, -height * MARGIN, height * (1 + MARGIN))
    }
    this.followCaret()
    this.apply()
  }

  apply () {
    const dom = this.view.dom
    const count = dom.childElementCount
    // Nothing is hidden before the viewport's blocks are known.
    let text = ''
    if (this.near) {
      const shown = [this.near, ...this.caret]
      this.kept = mergedIntervals([...shown, [0, 0], [count - 1, count - 1]], count)
      // The plan changes with what is kept and the sizes it was made from.
      const key = `${count} ${JSON.stringify(this.kept)} ${this.sizesChanged}`
      if (key === this.planKey) return
      this.planKey = key
      const children = dom.children
      this.plan = layoutPlan(count, shown, i => this.sizes.get(children[i]))
      text = planRules(this.plan, `.ProseMirror[data-blocks="${this.id}"] > `)
      // Unpainted blocks are measured at the next frame (once: those that cannot be stay unpainted).
      if (this.plan.hidden.length > 0 && JSON.stringify(this.plan.hidden) !== this.measuredHidden) this.schedule()
    } else {
      this.plan = null
      this.kept = []
      this.planKey = ''
    }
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
