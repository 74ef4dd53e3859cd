// Far blocks of a long document: which blocks a band of the page meets, and the rule that hides the rest.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { blocksBetween, hiddenSelectors, mergedIntervals } from '../src/offscreen.js'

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

// Which of count children (0-based) a set of :nth-child selectors picks, as the browser reads them.
function picked (selectors, count) {
  const matches = (sel, n) => [...sel.matchAll(/:nth-child\(([-n+0-9]+)\)/g)].every(([, f]) => {
    const m = /^(-?)n\+(\d+)$/.exec(f)
    const b = Number(m[2])
    return m[1] === '-' ? n <= b : n >= b
  })
  const out = []
  for (let i = 0; i < count; ++i) if (selectors.some(s => matches(s, i + 1))) out.push(i)
  return out
}

test('the hidden children are exactly those outside the shown intervals', () => {
  const count = 50
  const cases = [
    [[10, 20]],
    [[0, 20]],
    [[30, 49]],
    [[10, 20], [35, 37]],
    [[10, 20], [21, 25]],
    [[0, 49]],
    [[3, 3], [47, 60]]
  ]
  for (const shown of cases) {
    const visible = new Set()
    for (const [a, b] of mergedIntervals(shown, count)) for (let i = a; i <= b; ++i) visible.add(i)
    const expected = Array.from({ length: count }, (_, i) => i).filter(i => !visible.has(i))
    assert.deepEqual(picked(hiddenSelectors(shown, count), count), expected, JSON.stringify(shown))
  }
})

test('blocks added after the shown end stay hidden; after the document end nothing new is hidden', () => {
  // Shown up to the last block: a block added at the end is not hidden.
  assert.deepEqual(picked(hiddenSelectors([[40, 49]], 50), 51), Array.from({ length: 40 }, (_, i) => i))
  // Shown in the middle: what follows, new blocks included, is hidden.
  assert.deepEqual(picked(hiddenSelectors([[10, 20]], 50), 52).slice(-3), [49, 50, 51])
})
