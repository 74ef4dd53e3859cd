// When the page posts its content. A small document's post carries it whole; a large one's the blocks
// that changed (with a host, the collaboration history's updates since the last post), and the native
// side reads it on the window's thread, which every key passes through too. A small document is posted
// CONTENT_INTERVAL_MS after its first unposted change; a large one as often as keeps posting to a small
// share of the time (spacing: COST_SHARE times what its last post cost), once typing pauses, and never
// later than MAX_CONTENT_DELAY_MS after its first unposted change.

export const CONTENT_INTERVAL_MS = 250
// Content this long (characters of its JSON) or longer is spaced by what its posts cost.
export const LARGE_CONTENT_CHARS = 256 * 1024
export const COST_SHARE = 20
// Typing that stopped this long counts as a pause.
export const PAUSE_MS = 500
export const MAX_CONTENT_DELAY_MS = 5000

export class ContentSchedule {
  // now(): milliseconds; setTimer(fn, ms) / clearTimer(handle): the page's setTimeout and clearTimeout;
  // post(): posts the content and returns the length of its JSON.
  constructor ({ now, setTimer, clearTimer, post }) {
    this.now = now
    this.setTimer = setTimer
    this.clearTimer = clearTimer
    this.postContent = post
    this.timer = null
    this.firstChange = 0
    this.lastChange = 0
    // What the last post cost (ms), and whether its content was large.
    this.cost = 0
    this.large = false
  }

  // Whether a change waits to be posted.
  get pending () { return this.timer !== null }

  // The time between a change and its post while typing goes on.
  spacing () {
    if (!this.large) return CONTENT_INTERVAL_MS
    return Math.min(MAX_CONTENT_DELAY_MS, Math.max(CONTENT_INTERVAL_MS, this.cost * COST_SHARE))
  }

  changed () {
    this.lastChange = this.now()
    if (this.timer !== null) return
    this.firstChange = this.lastChange
    this.arm(this.spacing())
  }

  arm (delay) {
    this.timer = this.setTimer(() => this.due(), Math.max(0, delay))
  }

  due () {
    this.timer = null
    const spacing = this.spacing()
    if (spacing > CONTENT_INTERVAL_MS) {
      const now = this.now()
      const latest = this.firstChange + Math.min(MAX_CONTENT_DELAY_MS, 2 * spacing)
      const pauseEnds = this.lastChange + PAUSE_MS
      if (pauseEnds > now && now < latest) {
        this.arm(Math.min(pauseEnds, latest) - now)
        return
      }
    }
    this.postNow()
  }

  // Posts the waiting change at once; false when none waits.
  flush () {
    if (this.timer === null) return false
    this.cancel()
    this.postNow()
    return true
  }

  // Drops the waiting change.
  cancel () {
    if (this.timer !== null) this.clearTimer(this.timer)
    this.timer = null
  }

  // Posts the content (also with no change waiting) and notes what it cost.
  postNow () {
    const started = this.now()
    const length = this.postContent()
    if (typeof length !== 'number') return
    this.cost = this.now() - started
    this.large = length >= LARGE_CONTENT_CHARS
  }
}
