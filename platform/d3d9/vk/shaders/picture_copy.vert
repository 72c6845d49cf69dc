#version 450
// One triangle over the whole render target (its corners at clip-space (-1, -1), (3, -1)
// and (-1, 3)): the copy of the single-sample picture into every sample of the
// multisampled one.
void main() {
  vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
