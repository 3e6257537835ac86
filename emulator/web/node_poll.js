// poll() for the s3cev40 command line under Node.js, which reads the host's
// files directly (NODERAWFS). This emscripten's own poll() looks into a
// stream's table of operations, which such streams do not have; here a stream
// without one is what any device without a poll of its own is, ready to read
// and write (a file is).
mergeInto(LibraryManager.library, {
  __syscall_poll__sig: 'iiii',
  __syscall_poll: function (fds, nfds, timeout) {
    var ready = 0;
    for (var i = 0; i < nfds; i++) {
      var pollfd = fds + 8 * i;
      var fd = HEAP32[pollfd >> 2];
      var events = HEAP16[(pollfd + 4) >> 1];
      var mask = 32; // POLLNVAL
      var stream = FS.getStream(fd);
      if (stream) {
        mask = 5; // POLLIN | POLLOUT
        if (stream.stream_ops && stream.stream_ops.poll) mask = stream.stream_ops.poll(stream);
      }
      mask &= events | 8 | 16; // POLLERR and POLLHUP are always reported
      if (mask) ready++;
      HEAP16[(pollfd + 6) >> 1] = mask;
    }
    return ready;
  },
});
