// When the page posts its content: small documents on a fixed beat, large ones spaced by what a post
// costs and at a pause in typing, never later than the bound; a flush posts at once.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import {
  ContentSchedule, CONTENT_INTERVAL_MS, COST_SHARE, LARGE_CONTENT_CHARS, MAX_CONTENT_DELAY_MS, PAUSE_MS
} from '../src/contentschedule.js'
import { storedJsonText } from '../src/storedstate.js'

// A clock and timers the test moves by hand; each post costs `cost` ms of the clock and reports `length`.
function harness ({ cost = 1, length = 100 } = {}) {
  const h = { time: 0, timers: [], posts: [], cost, length }
  const schedule = new ContentSchedule({
    now: () => h.time,
    setTimer: (fn, ms) => { const t = { at: h.time + ms, fn }; h.timers.push(t); return t },
    clearTimer: t => { h.timers = h.timers.filter(x => x !== t) },
    post: () => { h.posts.push(h.time); h.time += h.cost; return h.length }
  })
  // Runs the timers due until the clock reaches `to`.
  h.advance = to => {
    for (;;) {
      const next = h.timers.filter(t => t.at <= to).sort((a, b) => a.at - b.at)[0]
      if (!next) break
      h.timers = h.timers.filter(t => t !== next)
      h.time = Math.max(h.time, next.at)
      next.fn()
    }
    h.time = Math.max(h.time, to)
  }
  // Keys every `gap` ms from `from` until `to` (exclusive).
  h.type = (from, to, gap) => {
    for (let t = from; t < to; t += gap) {
      h.advance(t)
      schedule.changed()
    }
  }
  h.schedule = schedule
  return h
}

test('a small document posts on the fixed beat, also while a post costs much', () => {
  const h = harness({ cost: 100, length: LARGE_CONTENT_CHARS - 1 })
  h.schedule.postNow() // what the page loaded
  h.posts.length = 0
  h.type(1000, 2000, 100)
  h.advance(3000)
  // A key that comes while a post runs is taken when the post ends.
  assert.deepEqual(h.posts, [1250, 1600, 1950])
  assert.equal(h.schedule.spacing(), CONTENT_INTERVAL_MS)
  assert.equal(h.schedule.pending, false)
})

test('a large document is spaced by what a post costs and posts once typing pauses', () => {
  const cost = 100
  const h = harness({ cost, length: LARGE_CONTENT_CHARS })
  h.schedule.postNow()
  h.posts.length = 0
  const spacing = cost * COST_SHARE
  assert.equal(h.schedule.spacing(), spacing)
  // Typing for 1.5 s (shorter than the spacing), then a pause: one post, spacing after the first key.
  h.type(10000, 11500, 150)
  h.advance(20000)
  assert.deepEqual(h.posts, [10000 + spacing])
  // A key, typing again right when the spacing is over: the post waits for the pause after it.
  h.posts.length = 0
  h.type(30000, 30000 + spacing + 300, 150)
  const lastKey = 30000 + Math.floor((spacing + 299) / 150) * 150
  h.advance(40000)
  assert.deepEqual(h.posts, [lastKey + PAUSE_MS])
})

test('typing without a pause is posted no later than the bound, and the bound caps the spacing', () => {
  for (const cost of [100, 1000]) {
    const h = harness({ cost, length: 5 << 20 })
    h.schedule.postNow()
    h.posts.length = 0
    const bound = Math.min(MAX_CONTENT_DELAY_MS, 2 * h.schedule.spacing())
    assert.ok(h.schedule.spacing() <= MAX_CONTENT_DELAY_MS)
    h.type(10000, 40000, 100)
    h.advance(60000)
    assert.ok(h.posts.length >= 2, `${h.posts}`)
    let first = 10000
    for (const at of h.posts) {
      assert.ok(at - first <= bound, `posted ${at - first} ms after its first change (bound ${bound})`)
      // The next change is the first key after this post.
      first = Math.ceil((at + cost) / 100) * 100
    }
    // Posting takes a small share of the time.
    assert.ok(h.posts.length * cost <= 30000 / 4, `${h.posts.length} posts of ${cost} ms`)
  }
})

test('a flush posts the waiting change at once; cancel drops it; nothing waits after either', () => {
  const h = harness({ cost: 200, length: 5 << 20 })
  h.schedule.postNow()
  h.posts.length = 0
  assert.equal(h.schedule.flush(), false)
  h.type(1000, 1500, 100)
  assert.equal(h.schedule.pending, true)
  assert.equal(h.schedule.flush(), true)
  assert.deepEqual(h.posts, [1400])
  assert.equal(h.schedule.pending, false)
  h.advance(20000)
  assert.deepEqual(h.posts, [1400])
  h.type(30000, 30300, 100)
  h.schedule.cancel()
  h.advance(60000)
  assert.deepEqual(h.posts, [1400])
  assert.equal(h.timers.length, 0)
})

test('the JSON text is what the native side writes: compact, keys in order', () => {
  const json = {
    type: 'doc',
    content: [
      { type: 'heading', attrs: { level: 1, textAlign: null }, content: [{ type: 'text', text: 'T "q" \\ \n é \u0001' }] },
      { type: 'taskCard', attrs: { taskId: 'A', checked: false }, content: [] },
      { type: 'paragraph', attrs: { skip: undefined, n: 0.1 } }
    ]
  }
  const text = storedJsonText(json)
  assert.equal(text,
    '{"content":[{"attrs":{"level":1,"textAlign":null},"content":[{"text":"T \\"q\\" \\\\ \\n é \\u0001","type":"text"}],' +
    '"type":"heading"},{"attrs":{"checked":false,"taskId":"A"},"content":[],"type":"taskCard"},' +
    '{"attrs":{"n":0.1},"type":"paragraph"}],"type":"doc"}')
  assert.deepEqual(JSON.parse(text), JSON.parse(JSON.stringify(json)))
})
