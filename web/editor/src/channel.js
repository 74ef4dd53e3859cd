// The "tiptap" channel: the QWebChannel object in the application, a test hook elsewhere.
// Messages posted before the channel is up are kept and sent in order once it is.

const pending = []
let sink = null

export function post (message) {
  if (sink) sink(message)
  else pending.push(message)
}

function attach (send) {
  sink = send
  while (pending.length > 0) send(pending.shift())
}

export function connectChannel () {
  const transport = globalThis.qt && globalThis.qt.webChannelTransport
  if (transport && typeof globalThis.QWebChannel === 'function') {
    // eslint-disable-next-line no-new
    new globalThis.QWebChannel(transport, channel => {
      const tiptap = channel.objects.tiptap
      if (tiptap) attach(message => tiptap.postMessage(message))
    })
    return
  }
  const hook = globalThis.__tolvuTestChannel
  if (hook && typeof hook.postMessage === 'function') {
    attach(message => hook.postMessage(message))
    return
  }
  // A test that installs its hook after the page has loaded attaches it here.
  globalThis.__tolvuAttachTestChannel = h => attach(message => h.postMessage(message))
}
