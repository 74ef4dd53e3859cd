// The keys that reached the page, counted as the window counts those it passes on to it, so a
// hand-over can wait for keys typed just before it that are still on their way.

export const KEYS_WAIT_MS = 1000

export class KeyWait {
  // setTimer(fn, ms) runs fn on a later task.
  constructor ({ setTimer }) {
    this.setTimer = setTimer
    this.seen = 0
    this.waiters = []
  }

  // One keydown reached the page.
  keySeen () {
    this.seen += 1
    const ready = this.waiters.filter(w => w.keys <= this.seen)
    this.waiters = this.waiters.filter(w => w.keys > this.seen)
    ready.forEach(w => w.finish())
  }

  // Runs done on a later task once `keys` keys have been seen (and the input queued behind the last
  // of them has run), or after KEYS_WAIT_MS if they never come.
  after (keys, done) {
    let finished = false
    const waiter = {
      keys,
      finish: () => {
        if (finished) return
        finished = true
        this.waiters = this.waiters.filter(w => w !== waiter)
        this.setTimer(done, 0)
      }
    }
    if (!(keys > this.seen)) return waiter.finish()
    this.waiters.push(waiter)
    this.setTimer(waiter.finish, KEYS_WAIT_MS)
  }
}
