// The bus load of the last minutes as a line over a percent grid.
#pragma once

#include <QWidget>

#include <vector>

class LoadGraph final : public QWidget {
    Q_OBJECT

public:
    explicit LoadGraph(QWidget* parent = nullptr);

    // One load per second in percent, oldest first; empty when the bit rate is unknown.
    void setLoads(std::vector<double> loads);
    [[nodiscard]] const std::vector<double>& loads() const { return m_loads; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_loads;
};
