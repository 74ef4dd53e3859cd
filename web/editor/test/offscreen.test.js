// Far blocks of a long document: which blocks a band of the page meets, which go out of layout, and the
// space kept in their place.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { SIZE_SLACK, blocksBetween, laidOutIntervals, layoutPlan, mergedIntervals, planRules, rangeSelector, sameSize } from '../src/offscreen.js'

// Blocks of the given heights stacked from y = 0; the rect of each, counting the calls.
function stack (heights) {
  const rects = []
  let y = 0
  for (const h of heights) { rects.push({ top: y, bottom: y + h }); y += h }
  const looked = { count: 0 }
  return { rect: i => { looked.count += 1; return rects[i] }, looked, count: heights.length }
}

test('the blocks a band meets', () => {
  const { rect, count } = stack([10, 10, 10, 10, 10]) // 0-10, 10-20, ..., 40-50
  const cases = [
    { band: [0, 5], expect: [0, 0] },
    { band: [5, 15], expect: [0, 1] },
    { band: [12, 38], expect: [1, 3] },
    { band: [-100, 1000], expect: [0, 4] },
    { band: [45, 1000], expect: [4, 4] },
    { band: [60, 80], expect: [4, 4] }, // below the last: the last
    { band: [-80, -60], expect: [0, 0] } // above the first: the first
  ]
  for (const { band, expect } of cases) assert.deepEqual(blocksBetween(count, rect, ...band), expect, `band ${band}`)
  assert.equal(blocksBetween(0, rect, 0, 10), null)
})

test('finding the band looks at a few blocks, however long the document', () => {
  const small = stack(Array.from({ length: 100 }, (_, i) => 10 + (i % 3)))
  const large = stack(Array.from({ length: 100000 }, (_, i) => 10 + (i % 3)))
  blocksBetween(small.count, small.rect, 500, 700)
  blocksBetween(large.count, large.rect, 500000, 500700)
  assert.ok(large.looked.count <= 2 * Math.ceil(Math.log2(100000)) + 2, `looked at ${large.looked.count}`)
  assert.ok(large.looked.count <= small.looked.count * 3)
})

test('shown intervals merge and stay within the document', () => {
  assert.deepEqual(mergedIntervals([[5, 9], [-3, 2], [3, 4], [20, 40], null], 30), [[0, 9], [20, 29]])
  assert.deepEqual(mergedIntervals([[10, 12], [11, 15]], 100), [[10, 15]])
  assert.deepEqual(mergedIntervals([[40, 50]], 30), [])
})

// Blocks with margins above and below (collapsing as the browser's do) and heights; where each block's
// top lands when all are laid out, or under a plan (runs out of layout, a margin above the block after each).
function laidOut (blocks, plan) {
  const out = new Set()
  const margin = new Map()
  for (const r of plan ? plan.out : []) {
    for (let i = r.first; i <= r.last; ++i) out.add(i)
    margin.set(r.last + 1, r.span)
  }
  const tops = new Map()
  let y = 0
  let below = 0 // the margin under the last block laid out
  for (let i = 0; i < blocks.length; ++i) {
    if (out.has(i)) continue
    const above = margin.has(i) ? margin.get(i) : blocks[i].mt
    y += i === 0 ? above : Math.max(below, above)
    tops.set(i, y)
    y += blocks[i].h
    below = blocks[i].mb
  }
  return { tops, bottom: y + below }
}

// The sizes the page measures of such blocks, all laid out: height, and gap from the block above.
function measured (blocks) {
  const { tops } = laidOut(blocks, null)
  return blocks.map((b, i) => ({ h: b.h, g: i === 0 ? undefined : tops.get(i) - (tops.get(i - 1) + blocks[i - 1].h) }))
}

function someBlocks (count, seed = 7) {
  let x = seed
  const next = n => { x = (x * 1103515245 + 12345) % 2147483648; return x % n }
  return Array.from({ length: count }, () => ({ h: 10 + next(40), mt: next(3) * 6, mb: next(3) * 5 }))
}

test('blocks out of layout keep their space: the blocks laid out stay where they were', () => {
  const blocks = someBlocks(60)
  const sizes = measured(blocks)
  const all = laidOut(blocks, null)
  for (const shown of [[[20, 30]], [[20, 30], [50, 52]], [[0, 10]], [[45, 59]], [[1, 1], [58, 58]], [[0, 59]]]) {
    const plan = layoutPlan(blocks.length, shown, i => sizes[i])
    assert.deepEqual(plan.hidden, [], JSON.stringify(shown))
    const { tops, bottom } = laidOut(blocks, plan)
    for (const [i, top] of tops) assert.equal(top, all.tops.get(i), `block ${i} with ${JSON.stringify(shown)}`)
    assert.equal(bottom, all.bottom, 'the height stays')
    // The first and the last block stay laid out; what is shown is laid out.
    assert.ok(tops.has(0) && tops.has(blocks.length - 1))
    for (const [a, b] of shown) for (let i = a; i <= b; ++i) assert.ok(tops.has(i), `block ${i} shown`)
    // Where a block out of layout would be, from the bottom of the block before its run.
    for (const r of plan.out) {
      const base = all.tops.get(r.first - 1) + blocks[r.first - 1].h
      r.tops.forEach((t, k) => assert.equal(base + t, all.tops.get(r.first + k)))
    }
  }
})

test('a block not measured stays laid out, unpainted, with the block above a gap not measured', () => {
  const blocks = someBlocks(30)
  const sizes = measured(blocks)
  sizes[12] = { h: undefined, g: sizes[12].g } // changed since it was measured
  sizes[20] = { h: sizes[20].h, g: undefined } // its kind changed
  sizes[25] = undefined // new
  const plan = layoutPlan(blocks.length, [[0, 5]], i => sizes[i])
  assert.deepEqual(plan.hidden, [[12, 12], [19, 20], [24, 25]])
  assert.deepEqual(plan.out.map(r => [r.first, r.last]), [[6, 11], [13, 18], [21, 23], [26, 28]])
  assert.deepEqual(laidOutIntervals(plan, 30), [[0, 5], [12, 12], [19, 20], [24, 25], [29, 29]])
  // Laid out that way, the rest stays where it was.
  const all = laidOut(blocks, null)
  for (const [i, top] of laidOut(blocks, plan).tops) assert.equal(top, all.tops.get(i), `block ${i}`)
})

// Which of count children (0-based) a set of :nth-child selectors picks, as the browser reads them.
function picked (selectors, count) {
  const matches = (sel, n) => [...sel.matchAll(/:nth-child\(([-n+0-9]+)\)/g)].every(([, f]) => {
    const m = /^(-?)n\+(\d+)$/.exec(f)
    if (!m) return n === Number(f)
    const b = Number(m[2])
    return m[1] === '-' ? n <= b : n >= b
  })
  const out = []
  for (let i = 0; i < count; ++i) if (selectors.some(s => matches(s, i + 1))) out.push(i)
  return out
}

test('the style sheet takes out, spaces and leaves unpainted exactly the planned blocks', () => {
  assert.deepEqual(picked([rangeSelector(3, 3)], 10), [3])
  assert.deepEqual(picked([rangeSelector(2, 6)], 10), [2, 3, 4, 5, 6])
  const sizes = measured(someBlocks(40))
  sizes[30] = undefined
  const plan = layoutPlan(40, [[10, 15]], i => sizes[i])
  const text = planRules(plan, '.P > ')
  const rule = what => {
    const found = text.split('\n').join(' ').match(new RegExp(`([^}]*)\\{ ${what}`, 'g')) || []
    return found.flatMap(f => f.replace(/\{.*/, '').split(',').map(s => s.trim().replace('.P > ', '')))
  }
  const range = (a, b) => Array.from({ length: b - a + 1 }, (_, k) => a + k)
  assert.deepEqual(picked(rule('display: none'), 40), [...range(1, 9), ...range(16, 28), ...range(31, 38)])
  assert.deepEqual(picked(rule('visibility: hidden'), 40), [29, 30])
  assert.deepEqual(picked(rule('margin-top'), 40), [10, 29, 39])
  for (const r of plan.out) assert.ok(text.includes(`${rangeSelector(r.last + 1, r.last + 1)} { margin-top: ${r.span}px !important; }`))
  assert.equal(planRules(layoutPlan(40, [[0, 39]], i => sizes[i]), '.P > '), '')
})

test('a block measured again a fraction of a pixel off keeps its size; a line more or an unknown size is a change', () => {
  assert.equal(sameSize(134.375, 134.34375), true)
  assert.equal(sameSize(4, 3.875), true)
  assert.equal(sameSize(undefined, undefined), true)
  assert.equal(sameSize(134.375, 134.375 + SIZE_SLACK), false)
  assert.equal(sameSize(134.375, 156.75), false)
  assert.equal(sameSize(undefined, 112), false)
  assert.equal(sameSize(112, undefined), false)
})
