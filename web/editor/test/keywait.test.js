// A hand-over waits for the keys the window passed on to the page before it answers.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { KeyWait, KEYS_WAIT_MS } from '../src/keywait.js'

// Timers the test runs by hand.
function harness () {
  const h = { time: 0, timers: [], answers: [] }
  h.wait = new KeyWait({ setTimer: (fn, ms) => h.timers.push({ at: h.time + ms, fn }) })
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
  return h
}

test('keys already seen: answered on the next task', () => {
  const h = harness()
  h.wait.keySeen(); h.wait.keySeen()
  h.wait.after(2, () => h.answers.push(h.time))
  assert.deepEqual(h.answers, [])
  h.advance(0)
  assert.deepEqual(h.answers, [0])
})

test('keys on their way: answered once the last has arrived, on a later task', () => {
  const h = harness()
  h.wait.keySeen()
  h.wait.after(3, () => h.answers.push(['a', h.wait.seen]))
  h.wait.after(2, () => h.answers.push(['b', h.wait.seen]))
  h.advance(300)
  assert.deepEqual(h.answers, [])
  h.wait.keySeen()
  h.advance(300)
  assert.deepEqual(h.answers, [['b', 2]])
  h.wait.keySeen()
  // Not in the keydown's own task: the key's text goes in first.
  assert.deepEqual(h.answers, [['b', 2]])
  h.advance(300)
  assert.deepEqual(h.answers, [['b', 2], ['a', 3]])
  // The time limits that follow do nothing more.
  h.advance(5000)
  assert.equal(h.answers.length, 2)
})

test('keys that never come: answered after the time limit, with what was seen', () => {
  const h = harness()
  h.wait.after(4, () => h.answers.push(h.wait.seen))
  h.wait.keySeen()
  h.advance(KEYS_WAIT_MS - 1)
  assert.deepEqual(h.answers, [])
  h.advance(KEYS_WAIT_MS)
  assert.deepEqual(h.answers, [1])
  h.wait.keySeen(); h.wait.keySeen(); h.wait.keySeen()
  h.advance(3 * KEYS_WAIT_MS)
  assert.deepEqual(h.answers, [1])
})

test('a count that is not a number of keys waits for nothing', () => {
  for (const keys of [0, -1, NaN, undefined]) {
    const h = harness()
    h.wait.after(keys, () => h.answers.push(h.time))
    h.advance(0)
    assert.deepEqual(h.answers, [0], String(keys))
  }
})
