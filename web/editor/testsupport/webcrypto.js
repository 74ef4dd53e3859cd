// The page runs in the web engine, which has Web Crypto as the global `crypto`; Node 18 has it only as
// node:crypto's `webcrypto` (a global from Node 19). Test files import this first so the page code finds it.
import { webcrypto } from 'node:crypto'

if (!globalThis.crypto?.getRandomValues) {
  Object.defineProperty(globalThis, 'crypto', { value: webcrypto, configurable: true, writable: true })
}
